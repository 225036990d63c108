// What a generic ODBC program learns of a database through FreeTDS: the driver's catalog
// calls (SQLTables, SQLColumns) and the catalog views scripts and reports query.
#include "OdbcTestClient.h"
#include "StandinProcess.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sql.h>
#include <sqlucode.h>

using testsupport::Cell;
using testsupport::OdbcTestClient;
using testsupport::StandinProcess;

namespace {

using Rows = std::vector<std::vector<Cell>>;

class OdbcCatalog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new StandinProcess();
        OdbcTestClient client(server_->odbcConnectionString());
        client.exec("CREATE DATABASE [目录库]");
        client.setCurrentCatalog("目录库");
        client.exec("CREATE TABLE 商品 (编号 int IDENTITY(1, 1) PRIMARY KEY, 名称 nvarchar(20) NOT "
                    "NULL, 价格 decimal(10, 2), 上架 datetime)");
        client.exec("CREATE TABLE stock (code varchar(8), qty bigint)");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static std::unique_ptr<OdbcTestClient> client() {
        auto c = std::make_unique<OdbcTestClient>(server_->odbcConnectionString());
        c->setCurrentCatalog("目录库");
        return c;
    }
    // The first result's rows, cut to the first `width` columns.
    static Rows firstColumns(const testsupport::OdbcBatch& batch, std::size_t width) {
        EXPECT_TRUE(batch.succeeded)
            << (batch.diagnostics.empty() ? std::string() : batch.diagnostics[0].message);
        Rows rows;
        if (batch.results.empty())
            return rows;
        for (const auto& row : batch.results.front().rows)
            rows.emplace_back(row.begin(), row.begin() + std::min(width, row.size()));
        return rows;
    }
    static StandinProcess* server_;
};

StandinProcess* OdbcCatalog::server_ = nullptr;

TEST_F(OdbcCatalog, DriverCatalogCallsListTablesAndColumns) {
    auto connection = client();
    EXPECT_EQ(firstColumns(connection->tables("%", "'TABLE'"), 4),
              (Rows{{"目录库", "dbo", "stock", "TABLE"}, {"目录库", "dbo", "商品", "TABLE"}}));
    EXPECT_EQ(firstColumns(connection->tables("sys%", "'VIEW'"), 3).size(), 5u);
    EXPECT_TRUE(firstColumns(connection->tables("nothing%", ""), 3).empty());

    // Name, SQL type, type name, size, bytes, digits, radix, nullable: datetime is ODBC 3's.
    const auto columns = connection->columns("商品");
    Rows described;
    for (const auto& row : firstColumns(columns, 11))
        described.push_back({row[3], row[4], row[5], row[6], row[7], row[8], row[9], row[10]});
    EXPECT_EQ(described,
              (Rows{
                  {"编号", "4", "int identity", "10", "4", "0", "10", "0"},
                  {"名称", "-9", "nvarchar", "20", "40", std::nullopt, std::nullopt, "0"},
                  {"价格", "3", "decimal", "10", "12", "2", "10", "1"},
                  {"上架", "93", "datetime", "23", "16", "3", std::nullopt, "1"},
              }));
}

TEST_F(OdbcCatalog, DriverCatalogCallsListKeysAndTypes) {
    auto connection = client();
    EXPECT_EQ(firstColumns(connection->primaryKeys("商品"), 6),
              (Rows{{"目录库", "dbo", "商品", "编号", "1", "PK__商品"}}));
    EXPECT_TRUE(firstColumns(connection->primaryKeys("stock"), 6).empty());
    // SQLGetTypeInfo as the driver sends it; the driver manager takes that call only on a
    // connection made with the ANSI calls, which this client does not use.
    EXPECT_EQ(firstColumns(connection->run("EXEC sp_datatype_info_100 93, @ODBCVer = 3"), 2),
              (Rows{{"datetime", "93"}, {"datetime2", "93"}, {"smalldatetime", "93"}}));
    const Rows types = firstColumns(connection->run("EXEC sp_datatype_info"), 2);
    for (const std::vector<Cell>& type :
         {std::vector<Cell>{"nvarchar", "-9"}, std::vector<Cell>{"int identity", "4"},
          std::vector<Cell>{"datetime", "11"}})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << *type[0];
}

// Each date and time type as the driver describes it (SQL_TYPE_DATE, SQL_SS_TIME2,
// SQL_TYPE_TIMESTAMP, SQL_SS_TIMESTAMPOFFSET) and reads it, in results and in SQLColumns.
TEST_F(OdbcCatalog, DateTypesKeepTheirOdbcTypes) {
    auto connection = client();
    OdbcTestClient& c = *connection;
    c.exec("CREATE TABLE dates (d date, t time(3), d2 datetime2(4), dto datetimeoffset(0), "
           "sd smalldatetime, dt datetime)");
    c.exec("INSERT INTO dates VALUES ('2011-12-4', '10:04:23.5', '2011-12-4 10:04:23.12345', "
           "'2011-12-04 10:04:23 +05:30', '2011-12-4 10:04:23', '2011-12-4 10:04:23')");
    const auto result = c.exec("SELECT * FROM dates");
    EXPECT_EQ(result.at(0).columnTypes, (std::vector<int>{91, -154, 93, -155, 93, 93}));
    EXPECT_EQ(result.at(0).rows, (Rows{{"2011-12-04", "10:04:23.500", "2011-12-04 10:04:23.1235",
                                        "2011-12-04 10:04:23 +05:30", "2011-12-04 10:04:00",
                                        "2011-12-04 10:04:23.000"}}));
    // Name, SQL type, type name, column size, buffer length, decimal digits.
    Rows described;
    for (const auto& row : firstColumns(c.columns("dates"), 9))
        described.push_back({row[3], row[4], row[5], row[6], row[7], row[8]});
    EXPECT_EQ(described, (Rows{
                             {"d", "91", "date", "10", "6", "0"},
                             {"t", "-154", "time", "12", "12", "3"},
                             {"d2", "93", "datetime2", "24", "16", "4"},
                             {"dto", "-155", "datetimeoffset", "26", "20", "0"},
                             {"sd", "93", "smalldatetime", "16", "16", "0"},
                             {"dt", "93", "datetime", "23", "16", "3"},
                         }));
    EXPECT_EQ(c.query("SELECT c.name, c.system_type_id, c.max_length, c.precision, c.scale, "
                      "i.DATA_TYPE, i.DATETIME_PRECISION FROM sys.columns c JOIN "
                      "INFORMATION_SCHEMA.COLUMNS i ON i.COLUMN_NAME = c.name AND i.TABLE_NAME "
                      "= 'dates' WHERE c.object_id = OBJECT_ID('dates') ORDER BY c.column_id"),
              (Rows{
                  {"d", "40", "3", "10", "0", "date", "0"},
                  {"t", "41", "4", "12", "3", "time", "3"},
                  {"d2", "42", "7", "24", "4", "datetime2", "4"},
                  {"dto", "43", "8", "26", "0", "datetimeoffset", "0"},
                  {"sd", "58", "4", "16", "0", "smalldatetime", "0"},
                  {"dt", "61", "8", "23", "3", "datetime", "3"},
              }));
    c.exec("DROP TABLE dates");
}

TEST_F(OdbcCatalog, CatalogViewsDescribeTheDatabase) {
    auto connection = client();
    OdbcTestClient& c = *connection;
    struct Case {
        const char* query;
        Rows expected;
    } cases[] = {
        {"SELECT t.name, c.name, c.system_type_id, c.max_length, c.precision, c.scale, "
         "c.is_nullable, c.is_identity FROM sys.tables t JOIN sys.columns c ON c.object_id = "
         "t.object_id WHERE t.name = N'商品' ORDER BY c.column_id",
         {{"商品", "编号", "56", "4", "10", "0", "0", "1"},
          {"商品", "名称", "231", "40", "0", "0", "0", "0"},
          {"商品", "价格", "106", "9", "10", "2", "1", "0"},
          {"商品", "上架", "61", "8", "23", "3", "1", "0"}}},
        {"SELECT TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM "
         "INFORMATION_SCHEMA.TABLES ORDER BY TABLE_NAME",
         {{"目录库", "dbo", "stock", "BASE TABLE"}, {"目录库", "dbo", "商品", "BASE TABLE"}}},
        {"SELECT COLUMN_NAME, DATA_TYPE, IS_NULLABLE, CHARACTER_MAXIMUM_LENGTH, "
         "NUMERIC_PRECISION, NUMERIC_SCALE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = "
         "'stock' ORDER BY ORDINAL_POSITION",
         {{"code", "varchar", "YES", "8", std::nullopt, std::nullopt},
          {"qty", "bigint", "YES", std::nullopt, "19", "0"}}},
        {"IF EXISTS (SELECT * FROM sysobjects WHERE name = 'STOCK' AND xtype = 'U') "
         "SELECT 'there' ELSE SELECT 'absent'",
         {{"there"}}},
        {"SELECT name, state_desc, recovery_model_desc FROM sys.databases WHERE database_id "
         "IN (1, DB_ID())",
         {{"master", "ONLINE", "SIMPLE"}, {"目录库", "ONLINE", "FULL"}}},
        {"SELECT COUNT(*) FROM sys.objects o JOIN sys.tables t ON t.object_id = o.object_id",
         {{"2"}}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(c.query(test.query), test.expected) << test.query;
    // A catalog view is read-only, and a user table may share a view's name.
    EXPECT_FALSE(c.run("DELETE FROM sys.tables").succeeded);
    c.exec("CREATE TABLE tables (id int)");
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM tables"), "0");
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM sys.tables"), "3");
    c.exec("DROP TABLE tables");
}

// char and varchar reach the driver as themselves, in the code page of the server's collation;
// names and paths the server reports are national text and keep their Chinese characters.
TEST_F(OdbcCatalog, CharacterColumnsDescribeThemselves) {
    auto connection = client();
    OdbcTestClient& c = *connection;
    c.exec("CREATE TABLE 文本 (c char(4), vc varchar(10), nv nvarchar(10))");
    c.exec("INSERT INTO 文本 VALUES (N'é中', N'é中€', N'é中')");
    const auto text = c.exec("SELECT c, vc, nv, LEN(vc), DATALENGTH(vc) FROM 文本").front();
    EXPECT_EQ(text.columnTypes,
              (std::vector<int>{SQL_CHAR, SQL_VARCHAR, SQL_WVARCHAR, SQL_INTEGER, SQL_INTEGER}));
    EXPECT_EQ(text.rows, (Rows{{"é?  ", "é?€", "é中", "3", "3"}}));

    auto echoed = c.runPrepared("SELECT ?", {{{SQL_VARCHAR, "Zoë – €", 20}}}).front();
    ASSERT_TRUE(echoed.succeeded);
    EXPECT_EQ(echoed.results.front().columnTypes, std::vector<int>{SQL_VARCHAR});
    EXPECT_EQ(echoed.results.front().rows, (Rows{{"Zoë – €"}}));

    const auto files = c.exec("SELECT DB_NAME(), name, physical_name FROM sys.master_files "
                              "WHERE database_id = DB_ID() AND type = 0")
                           .front();
    EXPECT_EQ(files.columnTypes, std::vector<int>(3, SQL_WVARCHAR));
    ASSERT_EQ(files.rows.size(), 1u);
    EXPECT_EQ(files.rows[0][0], "目录库");
    EXPECT_EQ(files.rows[0][1], "目录库");
    EXPECT_NE(files.rows[0][2]->find("目录库"), std::string::npos) << *files.rows[0][2];
}

TEST_F(OdbcCatalog, AdministratorProceduresReportSessionsAndDatabases) {
    auto connection = client();
    OdbcTestClient& c = *connection;
    const std::string spid = c.scalar("SELECT @@SPID");
    // This session by its number: in the database it uses, as sa, not blocked.
    const auto who = c.exec("EXEC sp_who " + spid);
    ASSERT_EQ(who.front().rows.size(), 1u);
    const auto& me = who.front().rows.front();
    EXPECT_EQ(me.at(0), Cell(spid));
    EXPECT_EQ(me.at(3).value_or("").substr(0, 3), "sa ");
    EXPECT_EQ(me.at(5), Cell("0    "));
    EXPECT_EQ(me.at(6), Cell("目录库"));
    // A database and then its files; every database without a name.
    const auto one = c.exec("EXEC sp_helpdb N'目录库'");
    ASSERT_GE(one.size(), 2u);
    EXPECT_EQ(one[0].rows.at(0).at(0), Cell("目录库"));
    EXPECT_NE(one[0].rows.at(0).at(5).value_or("").find("Recovery=FULL"), std::string::npos);
    ASSERT_EQ(one[1].rows.size(), 2u);
    EXPECT_EQ(one[1].rows[0].at(7), Cell("data only"));
    EXPECT_EQ(one[1].rows[1].at(7), Cell("log only"));
    EXPECT_EQ(c.exec("EXEC sp_helpdb").front().rows.size(),
              std::stoul(c.scalar("SELECT COUNT(*) FROM sys.databases")));
    EXPECT_EQ(c.run("EXEC sp_helpdb 'no_such_db'").nativeErrors(), std::vector<int>{15010});
}

// A #table belongs to its session: another session makes one of the same name, neither
// lands in the database (its catalog, its backups), and it is gone with its session.
TEST_F(OdbcCatalog, TemporaryTablesStayWithTheirSession) {
    auto first = client();
    auto second = client();
    for (auto* c : {first.get(), second.get()}) {
        c->exec("CREATE TABLE #work (id int IDENTITY(1, 1) PRIMARY KEY, name nvarchar(10))");
        c->exec("CREATE UNIQUE INDEX ix_name ON #work (name)");
    }
    first->exec("INSERT INTO #work (name) VALUES (N'甲'), (N'乙')");
    second->exec("INSERT INTO #work (name) VALUES (N'丙')");
    EXPECT_EQ(first->scalar("SELECT MAX(id) FROM #work"), "2");
    EXPECT_EQ(second->scalar("SELECT MAX(id) FROM #work"), "1");
    EXPECT_EQ(second->run("INSERT INTO #work (name) VALUES (N'丙')").nativeErrors(),
              (std::vector<int>{2601, 3621}));
    // The guard scripts put before making a #table.
    EXPECT_EQ(first->scalar("SELECT CASE WHEN OBJECT_ID('tempdb..#work') < 0 AND "
                            "OBJECT_ID('#none') IS NULL THEN 'found' END"),
              "found");
    first->exec("SELECT * INTO #copy FROM #work");
    EXPECT_EQ(first->scalar("SELECT COUNT(*) FROM #copy"), "2");
    EXPECT_EQ(first->scalar("SELECT COUNT(*) FROM sys.tables WHERE name LIKE '#%'"), "0");
    first.reset();
    EXPECT_EQ(client()->run("SELECT * FROM #work").nativeErrors(), std::vector<int>{208});
}

TEST_F(OdbcCatalog, CatalogProceduresRefuseWhatSqlServerRefuses) {
    auto connection = client();
    EXPECT_EQ(connection->run("EXEC sp_columns").nativeErrors(), std::vector<int>{201});
    EXPECT_EQ(connection->run("EXEC sp_tables @table_qualifier = 'master'").nativeErrors(),
              std::vector<int>{15250});
}

} // namespace
