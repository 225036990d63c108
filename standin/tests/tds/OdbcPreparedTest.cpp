// The stand-in as an ODBC program sees it through FreeTDS: prepared statements with ?
// markers (SQLPrepare, SQLBindParameter, SQLExecute), every stored type and NULL, and the
// system procedures called through the ODBC call escape, which the driver sends as RPC.
#include "OdbcTestClient.h"
#include "StandinProcess.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

using testsupport::Cell;
using testsupport::OdbcParameter;
using testsupport::OdbcTestClient;
using testsupport::StandinProcess;

namespace {

class OdbcPrepared : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new StandinProcess(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static StandinProcess* server_;
};

StandinProcess* OdbcPrepared::server_ = nullptr;

TEST_F(OdbcPrepared, EveryStoredTypeAndNullTravelAsParameters) {
    OdbcTestClient client(server_->odbcConnectionString());
    client.exec("CREATE DATABASE [odbc_params]");
    client.setCurrentCatalog("odbc_params");
    client.exec("CREATE TABLE t (id int, b bit, ti tinyint, si smallint, i int, bi bigint, "
                "d decimal(10, 2), m money, f float, dt datetime, c char(5), vc varchar(20), "
                "nc nchar(5), nv nvarchar(50))");
    struct Column {
        int sqlType;
        unsigned long size;
        short digits;
        const char* sent;
        const char* readBack;
    } columns[] = {
        {SQL_INTEGER, 10, 0, "1", "1"},
        {SQL_BIT, 1, 0, "1", "1"},
        {SQL_TINYINT, 3, 0, "200", "200"},
        {SQL_SMALLINT, 5, 0, "-3000", "-3000"},
        {SQL_INTEGER, 10, 0, "2000000000", "2000000000"},
        {SQL_BIGINT, 19, 0, "9000000000000000000", "9000000000000000000"},
        {SQL_DECIMAL, 10, 2, "12345.67", "12345.67"},
        {SQL_DECIMAL, 19, 4, "1234.5678", "1234.5678"},
        {SQL_DOUBLE, 15, 0, "1.5", "1.5"},
        {SQL_TYPE_TIMESTAMP, 23, 3, "2024-05-03 14:07:30.123", "2024-05-03 14:07:30.123"},
        {SQL_CHAR, 5, 0, "abc", "abc  "},
        {SQL_VARCHAR, 20, 0, "varchar text", "varchar text"},
        {SQL_WCHAR, 5, 0, "中文", "中文   "},
        {SQL_WVARCHAR, 50, 0, "中文测试：参数", "中文测试：参数"},
    };
    std::vector<OdbcParameter> full, empty;
    std::vector<Cell> expected;
    for (const auto& c : columns) {
        full.push_back({c.sqlType, std::string(c.sent), c.size, c.digits});
        empty.push_back({c.sqlType, std::nullopt, c.size, c.digits});
        expected.push_back(std::string(c.readBack));
    }
    empty[0].text = "2";
    auto inserts = client.runPrepared(
        "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", {full, empty});
    for (const auto& batch : inserts) {
        ASSERT_TRUE(batch.succeeded)
            << (batch.diagnostics.empty() ? "" : batch.diagnostics[0].message);
        ASSERT_FALSE(batch.results.empty());
        EXPECT_EQ(batch.results.back().rowCount, 1);
    }

    auto selects =
        client.runPrepared("SELECT * FROM t WHERE id = ? AND (nv = ? OR nv IS NULL)",
                           {{{SQL_INTEGER, "1", 10, 0}, {SQL_WVARCHAR, "中文测试：参数", 50, 0}},
                            {{SQL_INTEGER, "2", 10, 0}, {SQL_WVARCHAR, std::nullopt, 50, 0}}});
    ASSERT_EQ(selects.size(), 2u);
    ASSERT_TRUE(selects[0].succeeded);
    ASSERT_EQ(selects[0].results.at(0).rows.size(), 1u);
    EXPECT_EQ(selects[0].results[0].rows[0], expected);
    ASSERT_EQ(selects[1].results.at(0).rows.size(), 1u);
    std::vector<Cell> nulls(expected.size());
    nulls[0] = "2";
    EXPECT_EQ(selects[1].results[0].rows[0], nulls);
}

TEST_F(OdbcPrepared, DetachAndAttachCalledThroughTheCallEscape) {
    OdbcTestClient client(server_->odbcConnectionString());
    client.exec("CREATE DATABASE [odbc_rpc]");
    std::string data = client.scalar("SELECT filename FROM sysdatabases WHERE name = 'odbc_rpc'");
    data.erase(data.find_last_not_of(' ') + 1);
    std::string log = data.substr(0, data.size() - 4) + "_log.ldf";
    auto text = [](const std::string& value) {
        return OdbcParameter{SQL_WVARCHAR, value, 260, 0};
    };
    auto detach = client.runPrepared("{call sp_detach_db(?)}", {{text("odbc_rpc")}});
    ASSERT_TRUE(detach.at(0).succeeded);
    EXPECT_EQ(client.scalar("SELECT COUNT(*) FROM sysdatabases WHERE name = 'odbc_rpc'"), "0");
    auto attach = client.runPrepared("{call sp_attach_db(?, ?, ?)}",
                                     {{text("odbc_rpc"), text(data), text(log)}});
    ASSERT_TRUE(attach.at(0).succeeded);
    EXPECT_EQ(client.scalar("SELECT COUNT(*) FROM sysdatabases WHERE name = 'odbc_rpc'"), "1");
    auto missing = client.runPrepared("{call sp_detach_db(?)}", {{text("no_such_db")}});
    EXPECT_FALSE(missing.at(0).succeeded);
    EXPECT_EQ(missing[0].nativeErrors(), std::vector<int>{15010});
}

} // namespace
