#include "StatementTimeout.h"

#include "CaseName.h"

#include <gtest/gtest.h>

namespace {

struct Classification {
    const char* name;
    QString statement;
    int expectedSeconds;
};

class StatementTimeoutCases : public testing::TestWithParam<Classification> {};

TEST_P(StatementTimeoutCases, OnlyTheFourMaintenanceStatementsWaitWithoutLimit) {
    EXPECT_EQ(statementTimeoutSeconds(GetParam().statement, 30), GetParam().expectedSeconds)
        << GetParam().statement.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatementTimeoutCases,
    testing::Values(
        Classification{"CheckDb", "DBCC CHECKDB('db')", 0},
        Classification{"CheckDbInLowerCaseWithBlanks", "dbcc  checkdb ('db')", 0},
        Classification{"BackupDatabase", "BACKUP DATABASE [db] TO DISK = 'c:\\x.db'", 0},
        Classification{"BackupAfterALineEndAndATab", "\r\n  backup\tdatabase [db] TO DISK='x'", 0},
        Classification{"RestoreVerifyOnly", "RESTORE VERIFYONLY FROM DISK = 'x'", 0},
        Classification{"RestoreDatabase", "RESTORE DATABASE [db] FROM DISK = 'x' WITH REPLACE", 0},
        Classification{"RestoreFileListOnly", "RESTORE FILELISTONLY FROM DISK = 'x'", 30},
        Classification{"BackupLog", "BACKUP LOG [db] TO DISK = 'x'", 30},
        Classification{"LongerWordThanCheckDb", "DBCC CHECKDBX('db')", 30},
        Classification{"KeywordsInsideAText", "select 'BACKUP DATABASE'", 30},
        Classification{"Kill", "Kill 53", 30}, Classification{"FirstWordAlone", "BACKUP", 30},
        Classification{"OpeningPunctuation", "(RESTORE DATABASE [db])", 30},
        Classification{"Empty", "", 30}),
    testsupport::CaseName());

} // namespace
