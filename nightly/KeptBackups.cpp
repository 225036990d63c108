#include "KeptBackups.h"

#include "Data.h"
#include "DatabaseError.h"
#include "MaintenanceStatements.h"
#include "ValueQuoting.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

// Every backup set in the file is one of the database's.
bool holdsOnly(const QString& file, const QString& database) {
    try {
        OpenQuery(backupSetsStatement(file));
        bool any = false;
        for (DM->Query1.First(); !DM->Query1.Eof(); DM->Query1.Next()) {
            if (DM->Query1.FieldByName("DatabaseName")
                    .AsString()
                    .compare(database, Qt::CaseInsensitive) != 0)
                return false;
            any = true;
        }
        return any;
    } catch (const EDatabaseError&) {
        return false;
    }
}

} // namespace

QStringList backupsToDelete(std::vector<DatedBackup> backups, const QString& keep, PathStyle style,
                            const QDateTime& now, int keepDays, int keepCount) {
    std::sort(backups.begin(), backups.end(),
              [](const DatedBackup& a, const DatedBackup& b) { return a.taken > b.taken; });
    const QDateTime oldestKept = now.addDays(-keepDays);
    QStringList doomed;
    for (std::size_t at = std::size_t(std::max(keepCount, 0)); at < backups.size(); ++at)
        if (backups[at].taken < oldestKept && !samePath(backups[at].file, keep, style))
            doomed << backups[at].file;
    return doomed;
}

std::vector<DatedBackup> backupsOf(const QString& database, const QString& folder,
                                   ServerFileSystem& files) {
    const QRegularExpression named(
        QStringLiteral("^%1_(\\d{8}_\\d{4})\\.db$").arg(QRegularExpression::escape(database)),
        QRegularExpression::CaseInsensitiveOption);
    const PathStyle style = files.machine().style;
    std::vector<DatedBackup> backups;
    for (const FolderEntry& entry : files.list(folder).entries) {
        const QRegularExpressionMatch match = named.match(entry.name);
        if (entry.isFolder || !match.hasMatch())
            continue;
        const QDateTime taken =
            QDateTime::fromString(match.captured(1), QStringLiteral("yyyyddMM_HHmm"));
        const QString file = joinPath(folder, entry.name, style);
        if (taken.isValid() && holdsOnly(file, database))
            backups.push_back({file, taken});
    }
    return backups;
}

void deleteBackupFile(const QString& file, const QDateTime& cutoff) {
    ExecCommand(QStringLiteral("EXECUTE master.dbo.xp_delete_file 0, ") + quoteStringLiteral(file) +
                QStringLiteral(", N'db', ") +
                quoteStringLiteral(cutoff.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))));
}

std::vector<StepOutcome> deleteOldBackups(const QString& database, const QString& justWritten,
                                          const BackupSettings& settings, ServerFileSystem& files,
                                          const QDateTime& now) {
    const QDateTime cutoff = now.addDays(-settings.keepDays);
    std::vector<StepOutcome> steps;
    for (const QString& file :
         backupsToDelete(backupsOf(database, settings.folder, files), justWritten,
                         files.machine().style, now, settings.keepDays, settings.keepCount)) {
        StepOutcome step =
            runStep(QStringLiteral("delete"), [&] { deleteBackupFile(file, cutoff); });
        step.detail = step.detail.isEmpty() ? file : file + u'\t' + step.detail;
        steps.push_back(step);
    }
    return steps;
}
