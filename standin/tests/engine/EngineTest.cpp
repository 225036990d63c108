#include "EngineFixture.h"

namespace standin::testing {
namespace {

using EngineTest = EngineFixture;

TEST_F(EngineTest, SelectOfConstantsReportsTypesAndValues) {
    CollectingSink sink = run("select 1, N'中文' as t, 2.50, @@SPID, DB_NAME()");
    ASSERT_EQ(sink.results.size(), 1u);
    const auto& result = sink.results[0];
    ASSERT_EQ(result.columns.size(), 5u);
    EXPECT_EQ(result.columns[0].type.id, TypeId::Int);
    EXPECT_EQ(result.columns[1].name, "t");
    EXPECT_EQ(result.columns[1].type.id, TypeId::NVarChar);
    EXPECT_EQ(result.columns[2].type.id, TypeId::Decimal);
    EXPECT_EQ(result.columns[3].type.id, TypeId::SmallInt);
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0][0], Value(std::int64_t{1}));
    EXPECT_EQ(result.rows[0][1], Value(std::string("中文")));
    EXPECT_EQ(result.rows[0][2], Value(std::string("2.50")));
    EXPECT_EQ(result.rows[0][3], Value(std::int64_t{session->spid()}));
    EXPECT_EQ(result.rows[0][4], Value(std::string("master")));
    ASSERT_EQ(sink.dones.size(), 1u);
    EXPECT_EQ(sink.dones[0].rowCount, 1u);
    EXPECT_EQ(sink.dones[0].command, CurrentCommand::Select);
}

TEST_F(EngineTest, UseChangesDatabaseWithEnvChangeAndInfo) {
    CollectingSink sink = run("use [MSDB]");
    ASSERT_EQ(sink.databaseChanges.size(), 1u);
    EXPECT_EQ(sink.databaseChanges[0], std::make_pair(std::string("msdb"), std::string("master")));
    EXPECT_EQ(sink.messageNumbers(), std::vector<int>{5701});
    EXPECT_EQ(sink.messages[0].text, "Changed database context to 'msdb'.");
    ASSERT_EQ(sink.dones.size(), 1u);
    EXPECT_FALSE(sink.dones[0].rowCount.has_value());
    EXPECT_EQ(session->currentDatabase(), "msdb");
    EXPECT_EQ(firstError("use nosuch"), 911);
}

} // namespace
} // namespace standin::testing
