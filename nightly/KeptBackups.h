#pragma once

#include "BackupSettings.h"
#include "DatabaseRun.h"
#include "ServerFileSystem.h"

#include <QDateTime>
#include <QStringList>
#include <vector>

// One of a database's backup files in the folder, and when it was taken (from its name).
struct DatedBackup {
    QString file;
    QDateTime taken;
};

// Which backups go: those older than keepDays, but never one of the keepCount newest, nor
// the one named to keep (the newest verified file), however the server's machine spells
// it. Newest first in, any order out.
QStringList backupsToDelete(std::vector<DatedBackup> backups, const QString& keep, PathStyle style,
                            const QDateTime& now, int keepDays, int keepCount);

// The database's backups in the folder as the window names them (name_yyyyddMM_HHmm.db)
// that the server reads as backups of that database and nothing else; a file it cannot read
// is no backup of it.
std::vector<DatedBackup> backupsOf(const QString& database, const QString& folder,
                                   ServerFileSystem& files);

// After a run in which every step passed: deletes the database's backups that
// backupsToDelete picks, through the server, keeping the file just written. One step per
// file deleted or failed.
std::vector<StepOutcome> deleteOldBackups(const QString& database, const QString& justWritten,
                                          const BackupSettings& settings, ServerFileSystem& files,
                                          const QDateTime& now);

// Deletes one backup file through the server, which holds the files; only when the server
// reads it as a backup last written before the cutoff. Throws EDatabaseError on failure.
void deleteBackupFile(const QString& file, const QDateTime& cutoff);
