#include "StepThreeStatements.h"

#include <gtest/gtest.h>

namespace {

struct StatementCase {
    const char* what;
    QString built;
    const char* expected;
};

[[maybe_unused]] void PrintTo(const StatementCase& statementCase, std::ostream* out) {
    *out << statementCase.what;
}

class StepThreeStatement : public testing::TestWithParam<StatementCase> {};

TEST_P(StepThreeStatement, IsWrittenExactlyWithItsValuesQuoted) {
    EXPECT_EQ(GetParam().built.toStdString(), GetParam().expected);
}

// A name and a path that need every quoting rule, with characters outside GB2312 (a
// traditional character, a German letter, the euro sign and one outside the BMP) that only a
// Unicode literal carries to the server unchanged.
const QString oddName = QStringLiteral("账套]'體ß");
const QString oddPath = QStringLiteral("/srv/bak/O'Brien]店€😀");

INSTANTIATE_TEST_SUITE_P(
    Texts, StepThreeStatement,
    testing::Values(
        StatementCase{"check", checkDbStatement(oddName), "dbcc checkdb(N'账套]''體ß')"},
        StatementCase{"backup", backupStatement(oddName, oddPath),
                      "backup database [账套]]'體ß] to disk=N'/srv/bak/O''Brien]店€😀'"},
        StatementCase{"verification", verifyOnlyStatement(oddPath),
                      "RESTORE VERIFYONLY FROM DISK =N'/srv/bak/O''Brien]店€😀'"},
        StatementCase{"verification of a later set", verifyOnlyStatement(oddPath, 2),
                      "RESTORE VERIFYONLY FROM DISK =N'/srv/bak/O''Brien]店€😀' WITH FILE = 2"},
        StatementCase{"backup sets", backupSetsStatement(oddPath),
                      "RESTORE HEADERONLY FROM DISK = N'/srv/bak/O''Brien]店€😀'"},
        StatementCase{"database files", databaseFilesStatement(),
                      "select name,filename from sysfiles"},
        StatementCase{"database files from master", masterFilesStatement(oddName),
                      "select name,physical_name from sys.master_files where database_id = "
                      "db_id(N'账套]''體ß') order by file_id"},
        StatementCase{"backup's files", backupFileListStatement(oddPath),
                      "RESTORE FILELISTONLY FROM DISK = N'/srv/bak/O''Brien]店€😀'"},
        StatementCase{"backup's files of a later set", backupFileListStatement(oddPath, 3),
                      "RESTORE FILELISTONLY FROM DISK = N'/srv/bak/O''Brien]店€😀' WITH FILE = 3"},
        StatementCase{"offline", takeOfflineStatement(oddName),
                      "ALTER DATABASE [账套]]'體ß] SET OFFLINE WITH ROLLBACK IMMEDIATE"},
        StatementCase{"restore", restoreStatement(oddName, oddPath, {"d'at", "/p/a'ß.mdf", "", ""}),
                      "RESTORE DATABASE [账套]]'體ß] FROM DISK = N'/srv/bak/O''Brien]店€😀' WITH "
                      "MOVE N'd''at' TO N'/p/a''ß.mdf', MOVE N'' TO N'', REPLACE"},
        StatementCase{"restore of a later set",
                      restoreStatement(oddName, oddPath, {"d", "/p/d.mdf", "l", "/p/l.ldf"}, 2),
                      "RESTORE DATABASE [账套]]'體ß] FROM DISK = N'/srv/bak/O''Brien]店€😀' WITH "
                      "FILE = 2, MOVE N'd' TO N'/p/d.mdf', MOVE N'l' TO N'/p/l.ldf', REPLACE"},
        StatementCase{"online", bringOnlineStatement(oddName),
                      "ALTER DATABASE [账套]]'體ß] SET ONLINE WITH ROLLBACK IMMEDIATE"},
        StatementCase{"process lookup", processLookupStatement(oddName),
                      "select distinct spid from sysprocesses where dbid in (select dbid from "
                      "sysdatabases where name = N'账套]''體ß') and spid <> @@SPID and spid in "
                      "(select session_id from sys.dm_exec_sessions where is_user_process = 1)"},
        StatementCase{"kill", killStatement(53), "Kill 53"},
        StatementCase{"detach", detachStatement(oddName), "EXEC sp_detach_db N'账套]''體ß'"},
        StatementCase{"attach", attachStatement(oddName, oddPath, "/p/b.ldf"),
                      "EXEC sp_attach_db @dbname = N'账套]''體ß', @filename1 = "
                      "N'/srv/bak/O''Brien]店€😀', @filename2 = N'/p/b.ldf'"},
        StatementCase{"attach with an empty name", attachStatement("", "a", "b"),
                      "EXEC sp_attach_db @dbname = N'', @filename1 = N'a', @filename2 = N'b'"}));

struct StampCase {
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
    testing::Values(StampCase{QDateTime({2024, 3, 5}, {14, 7, 59}), "D:\\bak\\shop",
                              "D:\\bak\\shop_20240503_1407.db"},
                    StampCase{QDateTime({2024, 3, 5}, {14, 7}), "D:\\bak\\shop.bak",
                              "D:\\bak\\shop.bak_20240503_1407.db"},
                    StampCase{QDateTime({2024, 12, 1}, {9, 5}), "/srv/备份/店",
                              "/srv/备份/店_20240112_0905.db"},
                    StampCase{QDateTime({2025, 1, 31}, {0, 0}), "x", "x_20253101_0000.db"},
                    StampCase{QDateTime({2025, 10, 9}, {23, 59}), "x", "x_20250910_2359.db"}));

} // namespace
