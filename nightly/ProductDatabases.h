#pragma once

#include <QStringList>

// The product databases the registry (master's ymzt) lists, names trimmed, each once, in
// the registry's order. Throws EDatabaseError when the registry cannot be read.
QStringList registeredDatabases();

// Whether a database of that name exists on the server.
bool databaseExists(const QString& name);
