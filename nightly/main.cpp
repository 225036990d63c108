// dbtool-backup: the nightly backup of the product databases, for a terminal, cron and
// systemd. Exit status: 0 when every database was checked, backed up, verified and, when the
// settings ask, restore-tested; 1 when
// any of that failed (each failed database named); 2 for a command line, settings or
// password the program cannot work with.
#include "BackupSettings.h"
#include "ConnectionTextVariants.h"
#include "Data.h"
#include "DatabaseError.h"
#include "DatabaseRun.h"
#include "DriverSettings.h"
#include "Inventory.h"
#include "KeptBackups.h"
#include "ProductDatabases.h"
#include "RestoreTest.h"
#include "RunReport.h"
#include "ServerFolders.h"
#include "ServerPassword.h"
#include "TerminalProgress.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <map>
#include <unistd.h>

namespace {

constexpr int workFailed = 1;
constexpr int cannotStart = 2;

const char* const usage =
    "usage: dbtool-backup [--config FILE] [--json] COMMAND\n"
    "  backup [DATABASE...]  check, back up and verify the databases (default: the settings')\n"
    "  list                  the databases' editions and versions, and the backups in the folder\n"
    "  verify FILE           verify one backup file on the server\n"
    "  restore-test DATABASE restore its newest backup under a scratch name, check it, drop it\n"
    "settings: --config FILE, default /etc/torvex-dbtool/backup.conf\n";

struct CommandLine {
    QString config = QStringLiteral("/etc/torvex-dbtool/backup.conf");
    bool json = false;
    QString command;
    QStringList arguments;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

CommandLine parse(QStringList words) {
    CommandLine line;
    while (!words.isEmpty() && words.first().startsWith(u"--")) {
        const QString option = words.takeFirst();
        if (option == u"--json")
            line.json = true;
        else if (option == u"--config" && !words.isEmpty())
            line.config = words.takeFirst();
        else
            throw UsageError("unknown option " + option.toStdString());
    }
    if (words.isEmpty())
        throw UsageError("no command given");
    line.command = words.takeFirst();
    line.arguments = words;
    for (const QString& word : line.arguments)
        if (word.startsWith(u"--"))
            throw UsageError("options go before the command: dbtool-backup " + word.toStdString() +
                             " ... " + line.command.toStdString());
    // How many arguments each command takes; backup takes any number.
    const std::map<QString, int> arity = {
        {"backup", -1}, {"list", 0}, {"verify", 1}, {"restore-test", 1}};
    const auto known = arity.find(line.command);
    if (known == arity.end())
        throw UsageError("unknown command " + line.command.toStdString());
    if (known->second >= 0 && line.arguments.size() != known->second)
        throw UsageError("wrong number of arguments for " + line.command.toStdString());
    return line;
}

QString connectionText(const BackupSettings& settings) {
    if (settings.login.isEmpty())
        return windowsConnectionText(settings.address);
    return sqlServerConnectionText(settings.address, settings.login, serverPassword(settings));
}

// A database someone named, on the command line or in the settings, that the server does
// not have is a failure: a typo must not pass for a good night. One the registry lists is
// only skipped: the product registers databases it never created.
DatabaseOutcome missingDatabase(const QString& database, bool named) {
    const QString reason = QStringLiteral("no such database on the server");
    DatabaseOutcome missing;
    missing.database = database;
    if (named)
        missing.steps.push_back({QStringLiteral("backup"), StepOutcome::Result::Failed, reason, 0});
    else
        missing.skipped = reason;
    return missing;
}

int backUp(const BackupSettings& settings, const QStringList& named, RunReport& report) {
    ServerFolders folders(DM->conn1.ConnectionString());
    QStringList databases = !named.isEmpty() ? named : settings.databases;
    const bool registered = databases.isEmpty();
    if (registered)
        databases = registeredDatabases();
    for (const QString& database : databases) {
        if (!databaseExists(database)) {
            report.add(missingDatabase(database, !registered));
            continue;
        }
        DatabaseOutcome outcome = backUpDatabase(database, settings.folder, folders.machine().style,
                                                 QDateTime::currentDateTime());
        if (settings.restoreTest && outcome.succeeded())
            for (const StepOutcome& step : restoreTest(database, outcome.file, folders.machine(),
                                                       QDateTime::currentDateTime()))
                outcome.steps.push_back(step);
        report.add(outcome);
    }
    // Old copies go only when every new one is proven good.
    if (report.succeeded()) {
        const std::vector<DatabaseOutcome> done = report.outcomes();
        for (const DatabaseOutcome& outcome : done)
            if (outcome.skipped.isEmpty())
                for (const StepOutcome& step :
                     deleteOldBackups(outcome.database, outcome.file, settings, folders,
                                      QDateTime::currentDateTime()))
                    report.addStep(outcome.database, step);
    }
    report.finish();
    return report.succeeded() ? 0 : workFailed;
}

int testRestore(const BackupSettings& settings, const QString& database, RunReport& report) {
    ServerFolders folders(DM->conn1.ConnectionString());
    DatabaseOutcome outcome;
    outcome.database = database;
    outcome.file = newestBackupOf(database, settings.folder, folders);
    if (outcome.file.isEmpty()) {
        outcome.steps.push_back({QStringLiteral("test-restore"), StepOutcome::Result::Failed,
                                 QStringLiteral("no backup of it in ") + settings.folder, 0});
    } else {
        outcome.steps =
            restoreTest(database, outcome.file, folders.machine(), QDateTime::currentDateTime());
    }
    report.add(outcome);
    report.finish();
    return report.succeeded() ? 0 : workFailed;
}

int list(const BackupSettings& settings, QTextStream& out) {
    QStringList databases = settings.databases;
    if (databases.isEmpty())
        databases = registeredDatabases();
    out << "database\tedition\tversion" << Qt::endl;
    for (const QString& database : databases) {
        const DatabaseSummary summary = summaryOf(database);
        out << summary.database << '\t'
            << (summary.problem.isEmpty() ? summary.edition + u'\t' + summary.version
                                          : summary.problem)
            << Qt::endl;
    }
    ServerFolders folders(DM->conn1.ConnectionString());
    out << Qt::endl << "backups in " << settings.folder << Qt::endl;
    const BackupSets found = backupSetsIn(settings.folder, folders);
    if (!found.folderProblem.isEmpty()) {
        out << "the server cannot see the folder " << settings.folder << ": " << found.folderProblem
            << Qt::endl;
        return workFailed;
    }
    out << "database\tfile\tset\tfinished\tbytes" << Qt::endl;
    for (const BackupSetSummary& set : found.sets)
        out << set.database << '\t' << set.file << '\t' << set.set << '\t' << set.finished << '\t'
            << set.bytes << Qt::endl;
    return 0;
}

int verify(const QString& file, QTextStream& out) {
    // A relative name would be taken from the server's own working folder, never from
    // this one's: the server's "cannot find the path" would not say that.
    const ServerFolders folders(DM->conn1.ConnectionString());
    if (!isAbsolutePath(file, folders.machine().style)) {
        QTextStream(stderr) << "dbtool-backup: " << file
                            << " is not a full path: paths are the server's own, on its machine "
                               "("
                            << folders.machine().name << "), and must be given in full" << Qt::endl;
        return cannotStart;
    }
    const StepOutcome outcome = verifyBackupFile(file);
    const bool passed = outcome.result == StepOutcome::Result::Passed;
    out << file << "\tverify\t" << (passed ? "ok" : "FAILED") << '\t'
        << QString::number(outcome.seconds, 'f', 1) << 's';
    if (!passed)
        out << '\t' << outcome.detail;
    out << Qt::endl;
    return passed ? 0 : workFailed;
}

int run(const CommandLine& line) {
    const BackupSettings settings = readBackupSettings(line.config);
    const DriverSettings driverSettings(settings);
    TDM dataModule;
    DM = &dataModule;
    dataModule.conn1.SetConnectionString(connectionText(settings));
    QTextStream out(stdout);
    showTerminalProgress(!line.json && isatty(STDOUT_FILENO));
    try {
        UseDatabase(QStringLiteral("master"));
        dataModule.conn1.SetConnected(true);
        if (line.command == u"verify")
            return verify(line.arguments.first(), out);
        if (line.command == u"list")
            return list(settings, out);
        RunReport report(out, line.json);
        if (line.command == u"restore-test")
            return testRestore(settings, line.arguments.first(), report);
        return backUp(settings, line.arguments, report);
    } catch (const EDatabaseError& error) {
        QTextStream(stderr) << "dbtool-backup: server " << settings.address << ": "
                            << failureText(error) << Qt::endl;
        return workFailed;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QTextStream err(stderr);
    try {
        return run(parse(application.arguments().mid(1)));
    } catch (const UsageError& error) {
        err << "dbtool-backup: " << error.what() << '\n' << usage;
    } catch (const SettingsError& error) {
        err << "dbtool-backup: settings " << error.what() << Qt::endl;
    } catch (const PasswordError& error) {
        err << "dbtool-backup: " << error.what() << Qt::endl;
    }
    return cannotStart;
}
