#include "OdbcCall.h"

#include <gtest/gtest.h>

TEST(DriverMessage, KeepsOnlyTheServersOwnText) {
    EXPECT_EQ(withoutDriverPrefixes("[unixODBC][FreeTDS][SQL Server]Login failed for user 'sa'."),
              "Login failed for user 'sa'.");
    EXPECT_EQ(withoutDriverPrefixes("[FreeTDS][SQL Server]Database 'x]y' does not exist."),
              "Database 'x]y' does not exist.");
    EXPECT_EQ(withoutDriverPrefixes("Invalid object name '[t]'."), "Invalid object name '[t]'.");
}
