#pragma once

#include <QString>

// The number of the newest backup set in a backup file, as the server lists the file's sets.
// BACKUP appends: two backups to one path within a minute leave both sets in one file, and
// the later one is the backup the user means. A file the server cannot list gives the first
// set, so that what follows fails, or works, exactly as without this look.
int newestBackupSet(const QString& path);
