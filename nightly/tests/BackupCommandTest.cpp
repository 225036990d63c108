// dbtool-backup run as cron or systemd runs it: a real process with a settings file,
// against the real stand-in loaded with the demo data.
#include "OdbcTestClient.h"
#include "ProductDemoData.h"
#include "StandinProcess.h"
#include "TestCa.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using testsupport::OdbcTestClient;
using testsupport::StandinProcess;

struct ToolRun {
    int status = -1;
    QString out;
    QString err;
    QStringList lines() const { return out.split(u'\n', Qt::SkipEmptyParts); }
};

QString readAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

void flipByte(const QString& path, qint64 offset) {
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.seek(offset);
    char byte = 0;
    file.getChar(&byte);
    file.seek(offset);
    file.putChar(char(byte ^ 0x5a));
}

class BackupCommand : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new StandinProcess();
        testsupport::loadProductDemoData(*server);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    QString folder(const QString& name) const {
        const QString path =
            QString::fromStdString((server->dataDir() / "nightly").string()) + u'/' + name;
        QDir().mkpath(path);
        return path;
    }

    // Runs the program with a settings file for the server; the password in a file of
    // the given mode.
    ToolRun run(const QString& backupFolder, const QString& databases, const QStringList& arguments,
                mode_t passwordMode = 0600, const QString& moreSettings = {}) {
        const QString password = scratch.filePath("password");
        QFile::remove(password);
        QFile secret(password);
        secret.open(QIODevice::WriteOnly);
        secret.write(QByteArray::fromStdString(target->saPassword()) + '\n');
        secret.close();
        chmod(QFile::encodeName(password).constData(), passwordMode);
        const QString settings = scratch.filePath("backup.conf");
        QFile file(settings);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QStringLiteral("[server]\naddress = %1\nlogin = sa\npassword-file = %2\n"
                                  "[backup]\nfolder = %3\ndatabases = %4\n%5")
                       .arg(QString::fromStdString(target->dataSource()), password, backupFolder,
                            databases, moreSettings)
                       .toUtf8());
        file.close();
        const QString out = scratch.filePath("out");
        const QString err = scratch.filePath("err");
        QStringList command{DBTOOL_BACKUP, "--config", settings};
        command << arguments;
        for (QString& word : command)
            word = quotedForShell(word);
        QString line = command.join(u' ');
        // script gives the program a terminal of its own for its output.
        if (onTerminal)
            line = "script -qec " + quotedForShell(line) + " /dev/null";
        const int status = std::system(
            (line + " >" + out + " 2>" + err + " </dev/null").toLocal8Bit().constData());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAll(out), readAll(err)};
    }

    // The database a backup file holds, as the server reads it.
    std::string databaseIn(const QString& file) {
        OdbcTestClient admin(server->odbcConnectionString());
        const auto rows =
            admin.query("restore headeronly from disk = N'" + file.toStdString() + "'");
        return rows.empty() ? "" : rows.back().at(9).value_or("");
    }

    // The database's backups in the folder, by their names (the foreign ones of 2020 aside).
    static QStringList backupsIn(const QString& folder, const QString& database) {
        QStringList names =
            QDir(folder).entryList({database + "_2026*.db", database + "_2027*.db"});
        return names;
    }

    // Turns the clock a day on for every file in the folder: its name's stamp and its time.
    static void ageByADay(const QString& folder) {
        const QRegularExpression stamped("^(.*)_(\\d{8}_\\d{4})\\.db$");
        for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
            const QRegularExpressionMatch match = stamped.match(info.fileName());
            if (!match.hasMatch() || match.captured(2).startsWith("2020"))
                continue;
            const QDateTime taken = QDateTime::fromString(match.captured(2), "yyyyddMM_HHmm");
            const QString older = folder + '/' + match.captured(1) + '_' +
                                  taken.addDays(-1).toString("yyyyddMM_HHmm") + ".db";
            const auto written = std::filesystem::last_write_time(info.filePath().toStdString());
            QFile::rename(info.filePath(), older);
            std::filesystem::last_write_time(older.toStdString(), written - std::chrono::hours(24));
        }
    }

    static QString fileOf(const ToolRun& run, const QString& database) {
        for (const QString& line : run.lines())
            if (line.startsWith(database + "\tbackup\tok"))
                return line.section(u'\t', 4, 4);
        return {};
    }

    static QString quotedForShell(QString word) {
        return u'\'' + word.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
    }

    static inline StandinProcess* server = nullptr;
    // The server the program is pointed at.
    StandinProcess* target = server;
    bool onTerminal = false;
    QTemporaryDir scratch;
};

TEST_F(BackupCommand, ChecksBacksUpAndVerifiesEachDatabaseIntoFilesTheWindowRestores) {
    const QString into = folder("three");
    const ToolRun run = this->run(into, "tvx_cy, tvx_qlv, tvx_pro", {"backup"});
    ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    for (const char* database : {"tvx_cy", "tvx_qlv", "tvx_pro"}) {
        for (const char* step : {"check", "backup", "verify"})
            EXPECT_TRUE(run.out.contains(QStringLiteral("%1\t%2\tok\t").arg(database, step)))
                << database << ' ' << step << '\n'
                << run.out.toStdString();
        const QString file = fileOf(run, database);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1/%2_\\d{8}_\\d{4}\\.db$")
                                           .arg(QRegularExpression::escape(into), database))
                        .match(file)
                        .hasMatch())
            << file.toStdString();
        EXPECT_EQ(databaseIn(file), database);
    }
    EXPECT_FALSE(run.out.contains(QString::fromStdString(server->saPassword())));
}

// Every database the registry lists, each once; a registered name with no database is
// reported and does not fail the run.
TEST_F(BackupCommand, TakesTheRegistryAndSkipsNamesWithoutADatabase) {
    const ToolRun run = this->run(folder("registry"), "*", {"--json", "backup"});
    ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_TRUE(report["succeeded"].toBool());
    QStringList names;
    QString skipped;
    for (const QJsonValue& database : report["databases"].toArray()) {
        names << database["database"].toString();
        if (database.toObject().contains("skipped"))
            skipped = database["database"].toString();
    }
    EXPECT_EQ(names,
              QStringList({"tvx_qlv", "tvx_pro", "tvx_lsqlv", "tvx_lspro", "tvx_max", "tvx_cy",
                           "tvx_oldver", "tvx_blank", "tvx_caps", "tvx_norows", "tvx_2015"}));
    EXPECT_EQ(skipped, "tvx_2015");
}

// A database named on the command line or in the settings that the server does not have
// is a typo, not a good night: it fails the run while the others are still backed up.
TEST_F(BackupCommand, ANamedDatabaseTheServerDoesNotHaveFailsTheRun) {
    const struct {
        const char* what;
        QString databases;
        QStringList arguments;
    } typos[] = {
        {"on the command line", "*", {"backup", "tvx_cy", "tvx_cyy"}},
        {"in the settings", "tvx_cy, tvx_cyy", {"backup"}},
    };
    for (const auto& typo : typos) {
        const ToolRun run = this->run(folder("typo"), typo.databases, typo.arguments);
        EXPECT_EQ(run.status, 1) << typo.what << '\n' << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QRegularExpression(
            "tvx_cyy\tbackup\tFAILED\t[0-9.]+s\tno such database on the server")))
            << typo.what << '\n'
            << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QRegularExpression("tvx_cy\tverify\tok\t")))
            << typo.what << '\n'
            << run.out.toStdString();
        EXPECT_TRUE(run.out.endsWith("FAILED: tvx_cyy\n")) << typo.what;
    }
}

// Six nights, each followed by the clock turned a day on (the files aged by a day, in their
// names as in their times), keep three days of copies of each of three databases. Files in
// the folder that are not the database's backups stay: another database's backup under its
// name, and a file that is no backup at all.
TEST_F(BackupCommand, NightlyRunsKeepWhatTheSettingsSay) {
    const QString into = folder("nights");
    const QStringList databases{"tvx_cy", "tvx_qlv", "tvx_pro"};
    const QString foreign = into + "/tvx_cy_20200101_0100.db";
    const QString junk = into + "/tvx_qlv_20200101_0100.db";
    QFile(junk).open(QIODevice::WriteOnly);
    for (int night = 1; night <= 6; ++night) {
        const ToolRun run = this->run(into, databases.join(", "), {"backup"}, 0600,
                                      "keep-days = 3\nkeep-count = 2\n");
        ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
        if (night == 1)
            QFile::copy(fileOf(run, "tvx_qlv"), foreign);
        for (const QString& database : databases)
            EXPECT_EQ(backupsIn(into, database).size(), std::min(night, 3))
                << database.toStdString() << " night " << night << '\n'
                << run.out.toStdString();
        ageByADay(into);
    }
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_TRUE(QFile::exists(junk));
}

// A failure of one database fails the run and is named, while the others are still backed
// up; a folder the server cannot write to fails every backup.
TEST_F(BackupCommand, FailuresAreNamedAndDoNotStopTheOthers) {
    OdbcTestClient admin(server->odbcConnectionString());
    admin.exec("create database tvx_torn");
    OdbcTestClient torn(server->odbcConnectionString("tvx_torn"));
    torn.exec("create table goods (id int, name nvarchar(40))");
    torn.exec("insert into goods values (1, N'x')");
    flipByte(QString::fromStdString(torn.scalar("select filename from sysfiles where fileid = 1")),
             4096);
    ToolRun run = this->run(folder("torn"), "tvx_cy, tvx_torn, tvx_qlv", {"backup"});
    EXPECT_EQ(run.status, 1) << run.out.toStdString();
    EXPECT_TRUE(
        run.out.contains(QRegularExpression("tvx_torn\tcheck\tFAILED\t[0-9.]+s\tMsg \\d+: ")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("FAILED: tvx_torn\n")) << run.out.toStdString();
    EXPECT_EQ(databaseIn(fileOf(run, "tvx_cy")), "tvx_cy");
    EXPECT_EQ(databaseIn(fileOf(run, "tvx_qlv")), "tvx_qlv");

    run = this->run(folder("torn") + "/no/such/folder", "tvx_cy, tvx_qlv", {"backup"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(
        run.out.contains(QRegularExpression("tvx_cy\tbackup\tFAILED\t[0-9.]+s\tMsg 3201: ")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("tvx_qlv\tverify\tnot run"));
    EXPECT_TRUE(run.out.endsWith("FAILED: tvx_cy, tvx_qlv\n")) << run.out.toStdString();
}

TEST_F(BackupCommand, VerifiesOneFile) {
    const ToolRun backup = this->run(folder("verify"), "tvx_cy", {"backup"});
    const QString file = fileOf(backup, "tvx_cy");
    ASSERT_FALSE(file.isEmpty()) << backup.out.toStdString();
    EXPECT_EQ(this->run(folder("verify"), "*", {"verify", file}).status, 0);
    const ToolRun missing = this->run(folder("verify"), "*", {"verify", file + ".gone"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.out.contains("\tverify\tFAILED\t")) << missing.out.toStdString();
    // A name relative to this machine's folder means nothing to the server.
    const ToolRun relative =
        this->run(folder("verify"), "*", {"verify", QFileInfo(file).fileName()});
    EXPECT_EQ(relative.status, 2);
    EXPECT_TRUE(relative.err.contains("is not a full path: paths are the server's own"))
        << relative.err.toStdString();
}

// A restore test restores the newest backup under a name of its own, checks and reads the
// copy and drops it; a damaged backup fails it, and no copy is left behind either way.
TEST_F(BackupCommand, RestoreTestPassesOnAGoodBackupAndFailsOnADamagedOne) {
    const QString into = folder("restore-test");
    ASSERT_EQ(this->run(into, "tvx_cy", {"backup"}).status, 0);
    const ToolRun good = this->run(into, "*", {"restore-test", "tvx_cy"});
    EXPECT_EQ(good.status, 0) << good.out.toStdString() << good.err.toStdString();
    for (const char* step : {"test-restore", "test-check", "test-read", "test-drop"})
        EXPECT_TRUE(good.out.contains(QStringLiteral("tvx_cy\t%1\tok\t").arg(step)))
            << step << '\n'
            << good.out.toStdString();

    const QString file = fileOf(this->run(into, "tvx_qlv", {"backup"}), "tvx_qlv");
    ASSERT_FALSE(file.isEmpty());
    flipByte(file, QFileInfo(file).size() / 2);
    const ToolRun damaged = this->run(into, "*", {"restore-test", "tvx_qlv"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_TRUE(damaged.out.contains(
        QRegularExpression("tvx_qlv\ttest-restore\tFAILED\t[0-9.]+s\tMsg \\d+: ")))
        << damaged.out.toStdString();
    EXPECT_TRUE(damaged.out.endsWith("FAILED: tvx_qlv\n"));

    OdbcTestClient admin(server->odbcConnectionString());
    EXPECT_EQ(admin.scalar("select count(*) from sysdatabases where name like '%restoretest%'"),
              "0");
}

// The list names each database's edition and version as the window's step 2 does, and every
// backup set in the folder with its database, as the server reads the files.
TEST_F(BackupCommand, ListsTheDatabasesAndTheBackupsInTheFolder) {
    const QString into = folder("list");
    const QString file = fileOf(this->run(into, "tvx_cy", {"backup"}), "tvx_cy");
    QFile(into + "/notes.txt").open(QIODevice::WriteOnly);
    const ToolRun run = this->run(into, "tvx_cy, tvx_pro, tvx_2015", {"list"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("tvx_cy\tTorvex7餐饮版\t")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("tvx_pro\tTorvex7专业版\t")));
    EXPECT_TRUE(run.out.contains("tvx_2015\tno such database on the server"));
    EXPECT_TRUE(run.out.contains(QRegularExpression(
        "\ntvx_cy\t" + QRegularExpression::escape(file) + "\t1\t2\\d{3}-[^\t]+\t\\d+\n")))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("notes.txt"));

    const ToolRun missing = this->run(into + "/no such folder", "tvx_cy", {"list"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(
        missing.out.contains("the server cannot see the folder " + into + "/no such folder: "))
        << missing.out.toStdString();
}

TEST_F(BackupCommand, SaysThatOptionsGoBeforeTheCommand) {
    const ToolRun run = this->run(folder("options"), "*", {"list", "--json"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("options go before the command")) << run.err.toStdString();
}

// The server a small shop runs: SQL Server 2008 R2 Express on Windows with the Chinese
// collation, the product's texts in varchar, backups on a drive of its own and on a NAS
// share. Every command works there, old copies go by the server's own names, and the
// restore test finds the default folders the release keeps only in its registry.
TEST_F(BackupCommand, WorksOnAWindows2008R2ExpressServerWithItsDrivesAndShares) {
    QTemporaryDir driveD, nas;
    StandinProcess windows({}, {},
                           {"--platform", "windows", "--version", "2008R2", "--edition", "express",
                            "--collation", "Chinese_PRC_CI_AS", "--drive",
                            "D=" + driveD.path().toStdString(), "--share",
                            "\\\\nas\\backups=" + nas.path().toStdString()});
    testsupport::loadProductDemoData(windows);
    target = &windows;
    const struct {
        QString serverFolder;
        QString hostFolder;
    } places[] = {{"D:\\夜间备份", driveD.filePath("夜间备份")},
                  {"\\\\nas\\backups\\shop", nas.filePath("shop")}};
    for (const auto& place : places) {
        QDir().mkpath(place.hostFolder);
        for (int night = 1; night <= 2; ++night) {
            const ToolRun run = this->run(place.serverFolder, "tvx_cy, tvx_pro", {"backup"}, 0600,
                                          "restore-test = yes\nkeep-days = 0\nkeep-count = 1\n");
            ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
            EXPECT_TRUE(run.out.contains("tvx_pro\ttest-read\tok\t")) << run.out.toStdString();
            const QString file = fileOf(run, "tvx_cy");
            EXPECT_TRUE(file.startsWith(place.serverFolder + "\\tvx_cy_")) << file.toStdString();
            EXPECT_EQ(backupsIn(place.hostFolder, "tvx_cy").size(), 1) << "night " << night << '\n'
                                                                       << run.out.toStdString();
            EXPECT_EQ(this->run(place.serverFolder, "*", {"verify", file}).status, 0);
            ageByADay(place.hostFolder);
        }
        const ToolRun listed = this->run(place.serverFolder, "tvx_cy, tvx_pro", {"list"});
        EXPECT_EQ(listed.status, 0) << listed.out.toStdString();
        EXPECT_TRUE(listed.out.contains(QStringLiteral("tvx_pro\tTorvex7专业版\t")))
            << listed.out.toStdString();
        EXPECT_TRUE(listed.out.contains("\ntvx_cy\t" + place.serverFolder + "\\tvx_cy_"))
            << listed.out.toStdString();
    }
    target = server;
}

// A server that encrypts every connection, with a certificate of a test CA naming 127.0.0.1.
TEST_F(BackupCommand, EncryptsAsTheSettingsSayAgainstAServerThatForcesIt) {
    testsupport::TestCa ca;
    StandinProcess forced({}, {},
                          {"--force-encryption", "--certificate", ca.certificateFor("127.0.0.1"),
                           "--key", ca.keyOf("127.0.0.1")});
    target = &forced;
    const ToolRun strict = run(folder("tls"), "master", {"verify", "/no/such.bak"}, 0600,
                               "[server]\nencryption = require\nca file = " +
                                   QString::fromStdString(ca.certificate()) + "\n");
    // Connected: the server itself answers for the missing file.
    EXPECT_TRUE(strict.out.contains("/no/such.bak\tverify\tFAILED"))
        << strict.out.toStdString() << strict.err.toStdString();
    const ToolRun clear = run(folder("tls"), "master", {"verify", "/no/such.bak"}, 0600,
                              "[server]\nencryption = off\n");
    EXPECT_EQ(clear.status, 1);
    EXPECT_TRUE(clear.err.contains("Unable to connect")) << clear.err.toStdString();
    EXPECT_FALSE(clear.out.contains("verify")) << clear.out.toStdString();
}

// On a terminal each long step shows a line that is redrawn in place while it runs (here the
// server holds the statements back and measures nothing, so the time alone) and is wiped
// before the step's own line; in a pipe there is no such line.
TEST_F(BackupCommand, ATerminalSeesTheRunningStep) {
    StandinProcess slow({}, {}, {"--test-maintenance-delay-ms", "2500"});
    testsupport::loadProductDemoData(slow);
    target = &slow;
    const QString into = QString::fromStdString(slow.dataDir().string());
    onTerminal = true;
    const ToolRun shown = this->run(into, "tvx_cy", {"verify", into + "/missing.db"});
    EXPECT_TRUE(shown.out.contains(QRegularExpression(
        "\r\x1b\\[K" + QRegularExpression::escape(into) + "/missing.db verify  0:0[1-9]")))
        << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains("\r\x1b[K" + into + "/missing.db\tverify\tFAILED\t"))
        << shown.out.toStdString();
    onTerminal = false;
    const ToolRun piped = this->run(into, "tvx_cy", {"verify", into + "/missing.db"});
    EXPECT_FALSE(piped.out.contains("\x1b[K"));
}

// The password is read from its file only when no one else may read that file, and shows
// nowhere; a program that cannot start says why and exits with 2.
TEST_F(BackupCommand, RefusesAPasswordFileOthersMayReadAndNeverShowsThePassword) {
    const ToolRun open = this->run(folder("password"), "tvx_cy", {"backup"}, 0644);
    EXPECT_EQ(open.status, 2);
    EXPECT_TRUE(open.err.contains("chmod 600")) << open.err.toStdString();
    EXPECT_TRUE(open.out.isEmpty());
    const ToolRun usage = this->run(folder("password"), "tvx_cy", {"backup-all"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(usage.err.contains("usage: dbtool-backup")) << usage.err.toStdString();
    for (const ToolRun& run : {open, usage})
        EXPECT_FALSE((run.out + run.err).contains(QString::fromStdString(server->saPassword())));
}

} // namespace
