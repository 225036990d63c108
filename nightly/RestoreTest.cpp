#include "RestoreTest.h"

#include "Data.h"
#include "KeptBackups.h"
#include "MaintenanceStatements.h"
#include "NewestBackupSet.h"
#include "ProductDatabases.h"
#include "TerminalProgress.h"
#include "ValueQuoting.h"

#include <algorithm>

namespace {

// The copy's files: the backup's logical names, new physical ones named after the copy in
// the server's default data and log folders.
FilePairing scratchFiles(const QString& scratch, const QString& backupFile, int backupSet,
                         const ServerMachine& machine) {
    OpenQuery(backupFileListStatement(backupFile, backupSet));
    FilePairing files;
    for (DM->Query1.First(); !DM->Query1.Eof(); DM->Query1.Next()) {
        const QString logical = DM->Query1.FieldByName("LogicalName").AsString();
        if (DM->Query1.FieldByName("Type").AsString() == u"L") {
            files.logical2 = logical;
            files.physical2 =
                joinPath(machine.logFolder, scratch + QStringLiteral("_log.ldf"), machine.style);
        } else if (files.logical1.isEmpty()) {
            files.logical1 = logical;
            files.physical1 =
                joinPath(machine.dataFolder, scratch + QStringLiteral(".mdf"), machine.style);
        }
    }
    return files;
}

} // namespace

std::vector<StepOutcome> restoreTest(const QString& database, const QString& backupFile,
                                     const ServerMachine& machine, const QDateTime& now) {
    // A name of its own each time: nothing of the shop's is ever replaced.
    const QString scratch =
        database + QStringLiteral("_restoretest_") + now.toString(QStringLiteral("yyyyMMddHHmmss"));
    std::vector<StepOutcome> steps;
    steps.push_back(runStep(QStringLiteral("test-restore"), [&] {
        UseDatabase(QStringLiteral("master"));
        const int set = newestBackupSet(backupFile);
        const QString restore = restoreStatement(
            scratch, backupFile, scratchFiles(scratch, backupFile, set, machine), set);
        withTerminalProgress(database + QStringLiteral(" test-restore"),
                             [&] { ExecCommand(restore); });
    }));
    if (steps.back().result == StepOutcome::Result::Passed) {
        steps.push_back(
            runStep(QStringLiteral("test-check"), [&] { ExecCommand(checkDbStatement(scratch)); }));
        steps.push_back(runStep(QStringLiteral("test-read"), [&] {
            OpenQuery(QStringLiteral("select count(*) from ") + quoteIdentifier(scratch) +
                      QStringLiteral(".dbo.s_data"));
        }));
    } else if (!databaseExists(scratch)) {
        return steps;
    }
    // A restore cut off halfway may leave the copy behind, restoring: it goes too.
    steps.push_back(runStep(QStringLiteral("test-drop"), [&] {
        UseDatabase(QStringLiteral("master"));
        ExecCommand(QStringLiteral("DROP DATABASE ") + quoteIdentifier(scratch));
    }));
    return steps;
}

QString newestBackupOf(const QString& database, const QString& folder, ServerFileSystem& files) {
    const std::vector<DatedBackup> backups = backupsOf(database, folder, files);
    const auto newest = std::max_element(
        backups.begin(), backups.end(),
        [](const DatedBackup& a, const DatedBackup& b) { return a.taken < b.taken; });
    return newest == backups.end() ? QString() : newest->file;
}
