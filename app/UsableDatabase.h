#pragma once

#include <QString>

// Whether the server lets a session into a database. A restore cut off between its steps
// leaves the database offline, or on the server's side in the middle of a restore: such a
// database cannot be used, but can still be chosen and restored.
enum class DatabaseAccess { Usable, Offline, Restoring };

// Makes the database current. When the server refuses it as offline or as being restored,
// makes master current instead and says which. Every other failure is raised.
DatabaseAccess useDatabaseIfUsable(const QString& name);
