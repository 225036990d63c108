#include "StatementTimeout.h"

#include <gtest/gtest.h>

namespace {

struct Classification {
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
    testing::Values(Classification{"DBCC CHECKDB('db')", 0},
                    Classification{"dbcc  checkdb ('db')", 0},
                    Classification{"BACKUP DATABASE [db] TO DISK = 'c:\\x.db'", 0},
                    Classification{"\r\n  backup\tdatabase [db] TO DISK='x'", 0},
                    Classification{"RESTORE VERIFYONLY FROM DISK = 'x'", 0},
                    Classification{"RESTORE DATABASE [db] FROM DISK = 'x' WITH REPLACE", 0},
                    Classification{"RESTORE FILELISTONLY FROM DISK = 'x'", 30},
                    Classification{"BACKUP LOG [db] TO DISK = 'x'", 30},
                    Classification{"DBCC CHECKDBX('db')", 30},
                    Classification{"select 'BACKUP DATABASE'", 30}, Classification{"Kill 53", 30},
                    Classification{"", 30}));

} // namespace
