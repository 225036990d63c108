#include "MaintenanceStatements.h"

#include "CaseName.h"

#include <gtest/gtest.h>

namespace {

struct StatementCase {
    const char* name;
    QString built;
    const char* expected;
};

[[maybe_unused]] void PrintTo(const StatementCase& statementCase, std::ostream* out) {
    *out << statementCase.name;
}

class MaintenanceStatement : public testing::TestWithParam<StatementCase> {};

TEST_P(MaintenanceStatement, IsWrittenExactlyWithItsValuesQuoted) {
    EXPECT_EQ(GetParam().built.toStdString(), GetParam().expected);
}

// A name and a path that need every quoting rule, with characters outside GB2312 (a
// traditional character, a German letter, the euro sign and one outside the BMP) that only a
// Unicode literal carries to the server unchanged.
const QString oddName = QStringLiteral("账套]'體ß");
const QString oddPath = QStringLiteral("/srv/bak/O'Brien]店€😀");

INSTANTIATE_TEST_SUITE_P(
    Texts, MaintenanceStatement,
    testing::Values(
        StatementCase{"Check", checkDbStatement(oddName), "dbcc checkdb(N'账套]''體ß')"},
        StatementCase{"Backup", backupStatement(oddName, oddPath),
                      "backup database [账套]]'體ß] to disk=N'/srv/bak/O''Brien]店€😀'"},
        StatementCase{"Verification", verifyOnlyStatement(oddPath),
                      "RESTORE VERIFYONLY FROM DISK =N'/srv/bak/O''Brien]店€😀'"},
        StatementCase{"VerificationOfALaterSet", verifyOnlyStatement(oddPath, 2),
                      "RESTORE VERIFYONLY FROM DISK =N'/srv/bak/O''Brien]店€😀' WITH FILE = 2"},
        StatementCase{"BackupSets", backupSetsStatement(oddPath),
                      "RESTORE HEADERONLY FROM DISK = N'/srv/bak/O''Brien]店€😀'"},
        StatementCase{"DatabaseFiles", databaseFilesStatement(),
                      "select name,filename from sysfiles"},
        StatementCase{"DatabaseFilesFromMaster", masterFilesStatement(oddName),
                      "select name,physical_name from sys.master_files where database_id = "
                      "db_id(N'账套]''體ß') order by file_id"},
        StatementCase{"BackupsFiles", backupFileListStatement(oddPath),
                      "RESTORE FILELISTONLY FROM DISK = N'/srv/bak/O''Brien]店€😀'"},
        StatementCase{"BackupsFilesOfALaterSet", backupFileListStatement(oddPath, 3),
                      "RESTORE FILELISTONLY FROM DISK = N'/srv/bak/O''Brien]店€😀' WITH FILE = 3"},
        StatementCase{"Offline", takeOfflineStatement(oddName),
                      "ALTER DATABASE [账套]]'體ß] SET OFFLINE WITH ROLLBACK IMMEDIATE"},
        StatementCase{"Restore", restoreStatement(oddName, oddPath, {"d'at", "/p/a'ß.mdf", "", ""}),
                      "RESTORE DATABASE [账套]]'體ß] FROM DISK = N'/srv/bak/O''Brien]店€😀' WITH "
                      "MOVE N'd''at' TO N'/p/a''ß.mdf', MOVE N'' TO N'', REPLACE"},
        StatementCase{"RestoreOfALaterSet",
                      restoreStatement(oddName, oddPath, {"d", "/p/d.mdf", "l", "/p/l.ldf"}, 2),
                      "RESTORE DATABASE [账套]]'體ß] FROM DISK = N'/srv/bak/O''Brien]店€😀' WITH "
                      "FILE = 2, MOVE N'd' TO N'/p/d.mdf', MOVE N'l' TO N'/p/l.ldf', REPLACE"},
        StatementCase{"Online", bringOnlineStatement(oddName),
                      "ALTER DATABASE [账套]]'體ß] SET ONLINE WITH ROLLBACK IMMEDIATE"},
        StatementCase{"ProcessLookup", processLookupStatement(oddName),
                      "select distinct spid from sysprocesses where dbid in (select dbid from "
                      "sysdatabases where name = N'账套]''體ß') and spid <> @@SPID and spid in "
                      "(select session_id from sys.dm_exec_sessions where is_user_process = 1)"},
        StatementCase{"Kill", killStatement(53), "Kill 53"},
        StatementCase{"Detach", detachStatement(oddName), "EXEC sp_detach_db N'账套]''體ß'"},
        StatementCase{"Attach", attachStatement(oddName, oddPath, "/p/b.ldf"),
                      "EXEC sp_attach_db @dbname = N'账套]''體ß', @filename1 = "
                      "N'/srv/bak/O''Brien]店€😀', @filename2 = N'/p/b.ldf'"},
        StatementCase{"AttachWithAnEmptyName", attachStatement("", "a", "b"),
                      "EXEC sp_attach_db @dbname = N'', @filename1 = N'a', @filename2 = N'b'"}),
    testsupport::CaseName());

struct StampCase {
    const char* name;
    QDateTime localTime;
    const char* picked;
    const char* expected;
};

class BackupFileName : public testing::TestWithParam<StampCase> {};

TEST_P(BackupFileName, AppendsYearDayMonthHourMinute) {
    EXPECT_EQ(
        backupFileName(QString::fromUtf8(GetParam().picked), GetParam().localTime).toStdString(),
        GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, BackupFileName,
    testing::Values(StampCase{"SecondsLeftOut", QDateTime({2024, 3, 5}, {14, 7, 59}),
                              "D:\\bak\\shop", "D:\\bak\\shop_20240503_1407.db"},
                    StampCase{"ExtensionKept", QDateTime({2024, 3, 5}, {14, 7}),
                              "D:\\bak\\shop.bak", "D:\\bak\\shop.bak_20240503_1407.db"},
                    StampCase{"ChinesePathAndLeadingZeros", QDateTime({2024, 12, 1}, {9, 5}),
                              "/srv/备份/店", "/srv/备份/店_20240112_0905.db"},
                    StampCase{"DayBeforeMonthAtMidnight", QDateTime({2025, 1, 31}, {0, 0}), "x",
                              "x_20253101_0000.db"},
                    StampCase{"LastMinuteOfTheDay", QDateTime({2025, 10, 9}, {23, 59}), "x",
                              "x_20250910_2359.db"}),
    testsupport::CaseName());

} // namespace
