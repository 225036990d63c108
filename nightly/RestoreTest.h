#pragma once

#include "DatabaseRun.h"
#include "ServerFileSystem.h"

#include <QDateTime>
#include <QString>
#include <vector>

// Proves a backup can be restored, which a verification alone cannot: restores the file's
// newest set under a scratch name on the same server, its files new ones in the server's
// default data and log folders, checks the copy, reads its settings table (s_data) and
// drops it again, whatever the steps before found. The steps: test-restore, test-check, test-read,
// test-drop.
std::vector<StepOutcome> restoreTest(const QString& database, const QString& backupFile,
                                     const ServerMachine& machine, const QDateTime& now);

// The newest of the database's backups in the folder; empty when it has none.
QString newestBackupOf(const QString& database, const QString& folder, ServerFileSystem& files);
