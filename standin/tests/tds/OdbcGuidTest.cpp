// uniqueidentifier as an ODBC program meets it through FreeTDS (SQL_GUID) and as its bytes
// travel, and the untyped NULL beside an operator.
#include "OdbcTestClient.h"
#include "RawTdsClient.h"
#include "StandinProcess.h"

#include <gtest/gtest.h>
#include <memory>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

using testsupport::Cell;
using testsupport::OdbcTestClient;
using testsupport::StandinProcess;

namespace {

using Rows = std::vector<std::vector<Cell>>;

constexpr const char* kGuid = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

class OdbcGuid : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new StandinProcess();
        OdbcTestClient client(server_->odbcConnectionString());
        client.exec("CREATE DATABASE guids");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static std::unique_ptr<OdbcTestClient> client() {
        auto c = std::make_unique<OdbcTestClient>(server_->odbcConnectionString());
        c->setCurrentCatalog("guids");
        return c;
    }
    static StandinProcess* server_;
};

StandinProcess* OdbcGuid::server_ = nullptr;

TEST_F(OdbcGuid, ColumnsKeepGuidsAndSendThemAsSqlGuid) {
    auto connection = client();
    OdbcTestClient& c = *connection;
    c.exec("CREATE TABLE keyed (id uniqueidentifier PRIMARY KEY, made uniqueidentifier NOT NULL "
           "DEFAULT NEWID(), note varchar(10))");
    c.exec("INSERT INTO keyed (id, note) VALUES ('6f9619ff-8b86-d011-b42d-00c04fc964ff', 'a')");
    const auto result = c.exec("SELECT id, made FROM keyed WHERE id = '{6F9619FF-8b86-D011-"
                               "B42D-00C04FC964FF}'");
    ASSERT_EQ(result.at(0).rows.size(), 1u);
    EXPECT_EQ(result.at(0).columnTypes, (std::vector<int>{SQL_GUID, SQL_GUID}));
    EXPECT_EQ(result.at(0).rows[0][0], kGuid);
    const std::string made = result.at(0).rows[0][1].value_or("");
    ASSERT_EQ(made.size(), 36u);
    EXPECT_EQ(made[14], '4') << made; // NEWID() draws version 4 GUIDs
    EXPECT_EQ(made.find_first_of("abcdef"), std::string::npos) << made;
    // The key is unique whatever case or braces the text is written in.
    const auto duplicate =
        c.run("INSERT INTO keyed (id) VALUES ('{6f9619ff-8b86-d011-b42d-00c04fc964ff}')");
    EXPECT_EQ(duplicate.nativeErrors(), (std::vector<int>{2627, 3621}));
    // A variable and a temporary table hold the type as a table does.
    EXPECT_EQ(c.scalar("DECLARE @g uniqueidentifier = NEWID(); CREATE TABLE #t (g "
                       "uniqueidentifier); INSERT INTO #t VALUES (@g); SELECT COUNT(*) FROM #t "
                       "WHERE g = @g"),
              "1");
}

TEST_F(OdbcGuid, ConvertsOnlyFromAndToText) {
    auto connection = client();
    OdbcTestClient& c = *connection;
    c.exec("CREATE TABLE converted (g uniqueidentifier, n int)");
    struct Case {
        std::string batch;
        Cell value;
        int error = 0;
    };
    const std::string cast = "SELECT CAST(";
    const Case cases[] = {
        {cast + "'6f9619ff-8b86-d011-b42d-00c04fc964ff' AS uniqueidentifier)", kGuid},
        {cast + "N'{6F9619FF-8B86-D011-B42D-00C04FC964FF}' AS uniqueidentifier)", kGuid},
        // Text past the 36 characters of a GUID is dropped, as SQL Server documents.
        {cast + "'6F9619FF-8B86-D011-B42D-00C04FC964FFwrong' AS uniqueidentifier)", kGuid},
        {cast + "'6F9619FF-8B86-D011-B42D-00C04FC964F' AS uniqueidentifier)", {}, 8169},
        {cast + "'6F9619FF8B86-D011-B42D-00C04FC964FF0' AS uniqueidentifier)", {}, 8169},
        {cast + "'{6F9619FF-8B86-D011-B42D-00C04FC964FF' AS uniqueidentifier)", {}, 8169},
        {cast + "'6G9619FF-8B86-D011-B42D-00C04FC964FF' AS uniqueidentifier)", {}, 8169},
        {cast + "CAST('6f9619ff-8b86-d011-b42d-00c04fc964ff' AS uniqueidentifier) AS "
                "nvarchar(40))",
         kGuid},
        {cast + "CAST(" + "'" + kGuid + "' AS uniqueidentifier) AS char(38)) + '|'",
         std::string(kGuid) + "  |"},
        {"SELECT CONCAT(CAST('" + std::string(kGuid) + "' AS uniqueidentifier), '!')",
         std::string(kGuid) + "!"},
        {cast + "1 AS uniqueidentifier)", {}, 529},
        {cast + "NEWID() AS int)", {}, 529},
        {"INSERT INTO converted (g) VALUES (1)", {}, 206},
        {"SELECT COUNT(*) FROM converted WHERE g = 1", {}, 206},
        {"SELECT NEWID() + 1", {}, 8117},
        {"INSERT INTO converted (g) VALUES ('not a guid')", {}, 8169},
        {"DECLARE @g uniqueidentifier = 'x'", {}, 8169},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.batch);
        const auto batch = c.run(test.batch);
        if (test.error != 0) {
            EXPECT_EQ(batch.nativeErrors(), std::vector<int>{test.error});
            continue;
        }
        ASSERT_TRUE(batch.succeeded) << batch.diagnostics.at(0).message;
        EXPECT_EQ(batch.results.at(0).rows, (Rows{{test.value}}));
    }
}

// SQL Server orders GUIDs by the bytes of its layout: 10 to 15 first, then 8-9, 6-7, 4-5
// and 0-3, each group from its first byte (SqlGuid's order in .NET), which is not their text
// order. Each value here sets one byte.
TEST_F(OdbcGuid, OrderFollowsTheServersByteGroups) {
    auto connection = client();
    OdbcTestClient& c = *connection;
    c.exec("CREATE TABLE ordered (g uniqueidentifier, n int)");
    c.exec("INSERT INTO ordered VALUES "
           "('01000000-0000-0000-0000-000000000000', 1), ('00000000-0000-0000-0000-000000000001', "
           "7), ('00010000-0000-0000-0000-000000000000', 2), ('00000000-0100-0000-0000-"
           "000000000000', 3), ('00000000-0000-0100-0000-000000000000', 4), ('00000000-0000-"
           "0000-0100-000000000000', 5), ('00000000-0000-0000-0001-000000000000', 6)");
    EXPECT_EQ(c.query("SELECT n FROM ordered ORDER BY g"),
              (Rows{{"1"}, {"2"}, {"3"}, {"4"}, {"6"}, {"5"}, {"7"}}));
    EXPECT_EQ(
        c.query("SELECT MIN(g), MAX(g) FROM ordered"),
        (Rows{{"01000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000001"}}));
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM ordered WHERE g < '00010000-0000-0000-0000-"
                       "000000000000'"),
              "1");
    // NEWSEQUENTIALID() counts up in that order.
    c.exec("CREATE TABLE sequential (g uniqueidentifier DEFAULT NEWSEQUENTIALID(), n int)");
    for (int n = 1; n <= 5; ++n)
        c.exec("INSERT INTO sequential (n) VALUES (" + std::to_string(n) + ")");
    EXPECT_EQ(c.query("SELECT n FROM sequential ORDER BY g DESC"),
              (Rows{{"5"}, {"4"}, {"3"}, {"2"}, {"1"}}));
    for (const char* misplaced :
         {"CREATE TABLE wrong (g int DEFAULT NEWSEQUENTIALID())", "SELECT NEWSEQUENTIALID()"})
        EXPECT_EQ(c.run(misplaced).nativeErrors(), std::vector<int>{302}) << misplaced;
}

TEST_F(OdbcGuid, NullBesideAGuidTakesItsType) {
    auto connection = client();
    const auto result =
        connection->exec("DECLARE @g uniqueidentifier; SELECT ISNULL(@g, '" + std::string(kGuid) +
                         "'), COALESCE(NULL, @g), CASE WHEN 1 = 0 THEN NULL ELSE CAST('" + kGuid +
                         "' AS uniqueidentifier) END");
    EXPECT_EQ(result.at(0).columnTypes, std::vector<int>(3, SQL_GUID));
    EXPECT_EQ(result.at(0).rows, (Rows{{kGuid, std::nullopt, kGuid}}));
}

// SQL Server answers NULL, typed as the other operand: the untyped NULL converts to it.
TEST_F(OdbcGuid, OperatorWithTheNullLiteralIsNull) {
    auto connection = client();
    struct Case {
        const char* expression;
        int type;
    };
    const Case cases[] = {
        {"'abc' + NULL", SQL_VARCHAR},   {"NULL + 'abc'", SQL_VARCHAR},
        {"N'abc' + NULL", SQL_WVARCHAR}, {"1 + NULL", SQL_INTEGER},
        {"NULL + NULL", SQL_INTEGER},    {"NULL * 2.5", SQL_NUMERIC},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.expression);
        const auto batch = connection->run(std::string("SELECT ") + test.expression);
        ASSERT_TRUE(batch.succeeded) << batch.diagnostics.at(0).message;
        EXPECT_EQ(batch.results.at(0).columnTypes, std::vector<int>{test.type});
        EXPECT_EQ(batch.results.at(0).rows, (Rows{{std::nullopt}}));
    }
}

TEST_F(OdbcGuid, CatalogDescribesTheType) {
    auto connection = client();
    OdbcTestClient& c = *connection;
    c.exec("CREATE TABLE described (g uniqueidentifier NOT NULL)");
    EXPECT_EQ(c.query("SELECT system_type_id, max_length, precision, scale FROM sys.columns "
                      "WHERE object_id = OBJECT_ID('described')"),
              (Rows{{"36", "16", "0", "0"}}));
    EXPECT_EQ(c.query("SELECT DATA_TYPE, CHARACTER_MAXIMUM_LENGTH FROM "
                      "INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'described'"),
              (Rows{{"uniqueidentifier", std::nullopt}}));
    // SQLColumns: name, SQL type, type name, column size, buffer length.
    const auto columns = c.columns("described");
    ASSERT_TRUE(columns.succeeded);
    const auto& row = columns.results.at(0).rows.at(0);
    EXPECT_EQ((std::vector<Cell>{row[3], row[4], row[5], row[6], row[7]}),
              (std::vector<Cell>{"g", "-11", "uniqueidentifier", "36", "16"}));
}

// The value travels as GUIDTYPE, 16 bytes with the first three groups little-endian.
TEST_F(OdbcGuid, WireCarriesTheServersByteLayout) {
    tdstest::RawTdsClient raw(server_->port());
    tdstest::LoginOptions options;
    options.password = server_->saPassword();
    raw.login(options);
    const auto reply = raw.batch("DECLARE @g uniqueidentifier = '" + std::string(kGuid) +
                                 "'; SELECT @g, CAST(NULL AS uniqueidentifier)");
    ASSERT_EQ(reply.errorNumbers(), std::vector<int>{});
    const auto* row = reply.find(tdstest::token::row);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->values, (std::vector<std::string>{"ff19966f868b11d0b42d00c04fc964ff", "NULL"}));
    const std::vector<std::uint8_t> typeInfo{0x24, 0x10};
    EXPECT_NE(
        std::search(reply.payload.begin(), reply.payload.end(), typeInfo.begin(), typeInfo.end()),
        reply.payload.end());
}

} // namespace
