// SET options of a session through the FreeTDS ODBC driver and a raw socket: each is
// honoured, or refused with an error that stops the batch.
#include "OdbcTestClient.h"
#include "RawTdsClient.h"
#include "StandinProcess.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <sql.h>

using testsupport::Cell;
using testsupport::OdbcBatch;
using testsupport::OdbcTestClient;
using testsupport::StandinProcess;
using Rows = std::vector<std::vector<Cell>>;

namespace {

class SessionOptions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new StandinProcess();
        OdbcTestClient(server_->odbcConnectionString()).exec("CREATE DATABASE options_db");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static OdbcTestClient connect() {
        return OdbcTestClient(server_->odbcConnectionString("options_db"));
    }

    // A fresh table t(id, v) holding v = 1..rows, id from 1.
    static void fillTable(OdbcTestClient& client, const std::string& table, int rows) {
        std::string values;
        for (int v = 1; v <= rows; ++v)
            values += (v > 1 ? ", (" : "(") + std::to_string(v) + ")";
        client.exec("IF OBJECT_ID('" + table + "') IS NOT NULL DROP TABLE " + table +
                    "; CREATE TABLE " + table + " (id int IDENTITY PRIMARY KEY, v int); INSERT " +
                    table + " (v) VALUES " + values);
    }

    // Whether any row set of the batch holds the text in its first row.
    static bool returned(const OdbcBatch& batch, const std::string& text) {
        return std::ranges::any_of(batch.results, [&](const testsupport::OdbcResult& result) {
            return !result.rows.empty() && result.rows[0][0] == text;
        });
    }

    static tdstest::LoginOptions saLogin() {
        tdstest::LoginOptions options;
        options.password = server_->saPassword();
        options.database = "options_db";
        return options;
    }

    static bool hasEnvChange(const tdstest::Reply& reply, std::uint8_t type) {
        return std::ranges::any_of(reply.tokens, [&](const tdstest::Token& token) {
            return token.type == tdstest::token::envChange && token.envType == type;
        });
    }

    inline static StandinProcess* server_ = nullptr;
};

TEST_F(SessionOptions, RowCountLimitsQueriesAndChanges) {
    OdbcTestClient client = connect();
    fillTable(client, "rc", 5);
    EXPECT_EQ(client.query("SET ROWCOUNT 2; SELECT v FROM rc ORDER BY v"), (Rows{{"1"}, {"2"}}));
    EXPECT_EQ(client.scalar("SELECT @@ROWCOUNT"), "2");

    auto deleted = client.exec("DELETE FROM rc WHERE v > 1");
    EXPECT_EQ(deleted.back().rowCount, 2);
    EXPECT_EQ(client.scalar("SELECT @@ROWCOUNT"), "2");
    client.exec("DECLARE @one int = 1; SET ROWCOUNT @one; UPDATE rc SET v = v + 10 WHERE v > 1");
    client.exec("CREATE TABLE rc_copy (v int); INSERT rc_copy SELECT v FROM rc");
    client.exec("SELECT v INTO rc_into FROM rc");
    // An UPDATE whose FROM joins the target changes no more rows either.
    client.exec("UPDATE r SET v = r.v + 100 FROM rc AS r JOIN rc AS o ON o.id = r.id");

    client.exec("SET ROWCOUNT 0");
    EXPECT_EQ(client.query("SELECT v FROM rc ORDER BY id"), (Rows{{"101"}, {"14"}, {"5"}}));
    EXPECT_EQ(client.scalar("SELECT COUNT(*) FROM rc_copy"), "1");
    EXPECT_EQ(client.scalar("SELECT COUNT(*) FROM rc_into"), "1");
}

TEST_F(SessionOptions, XactAbortRollsTheTransactionBackAndEndsTheBatch) {
    OdbcTestClient client = connect();
    fillTable(client, "xa", 1);
    const std::string failing =
        "BEGIN TRAN; INSERT xa (v) VALUES (2); SELECT 1 / 0; SELECT 'after'";

    OdbcBatch off = client.run("SET XACT_ABORT OFF; " + failing);
    EXPECT_EQ(off.nativeErrors(), std::vector<int>{8134});
    EXPECT_TRUE(returned(off, "after"));
    EXPECT_EQ(client.scalar("SELECT @@TRANCOUNT"), "1");
    client.exec("ROLLBACK");

    OdbcBatch on = client.run("SET XACT_ABORT ON; " + failing);
    EXPECT_EQ(on.nativeErrors(), std::vector<int>{8134});
    EXPECT_FALSE(returned(on, "after"));
    EXPECT_EQ(client.query("SELECT @@TRANCOUNT, COUNT(*) FROM xa"), (Rows{{"0", "1"}}));

    // RAISERROR is not covered: the transaction and the batch go on.
    OdbcBatch raised = client.run("BEGIN TRAN; INSERT xa (v) VALUES (3); "
                                  "RAISERROR('mine', 16, 1); SELECT 'after'");
    EXPECT_TRUE(returned(raised, "after"));
    EXPECT_EQ(client.scalar("SELECT @@TRANCOUNT"), "1");
    client.exec("ROLLBACK");

    // Inside TRY the transaction can only be rolled back: COMMIT fails, and the batch's end
    // rolls it back.
    OdbcBatch committing = client.run("BEGIN TRY BEGIN TRAN; INSERT xa (v) VALUES (4); "
                                      "SELECT 1 / 0; END TRY BEGIN CATCH COMMIT; END CATCH");
    EXPECT_EQ(committing.nativeErrors(), std::vector<int>{3930});
    OdbcBatch leftOpen = client.run("BEGIN TRY BEGIN TRAN; INSERT xa (v) VALUES (5); "
                                    "SELECT 1 / 0; END TRY BEGIN CATCH SELECT 'caught'; END CATCH");
    EXPECT_TRUE(returned(leftOpen, "caught"));
    EXPECT_EQ(leftOpen.nativeErrors(), std::vector<int>{3998});
    EXPECT_EQ(client.query("SELECT @@TRANCOUNT, COUNT(*) FROM xa"), (Rows{{"0", "1"}}));
}

// The begun transaction travels as an ENVCHANGE, as drivers need to follow it.
TEST_F(SessionOptions, ImplicitTransactionsBeginAtTheListedStatements) {
    fillTable(*std::make_unique<OdbcTestClient>(server_->odbcConnectionString("options_db")), "it",
              1);
    tdstest::RawTdsClient raw(server_->port());
    raw.login(saLogin());
    constexpr std::uint8_t began = 8, rolledBack = 10;
    raw.batch("SET IMPLICIT_TRANSACTIONS ON");

    auto noTable = raw.batch("SELECT 1");
    EXPECT_FALSE(hasEnvChange(noTable, began));
    EXPECT_EQ(raw.batch("SELECT @@TRANCOUNT").find(tdstest::token::row)->values.at(0), "0");

    auto insert = raw.batch("INSERT it (v) VALUES (2)");
    EXPECT_TRUE(hasEnvChange(insert, began));
    EXPECT_EQ(raw.batch("SELECT @@TRANCOUNT").find(tdstest::token::row)->values.at(0), "1");
    auto rollback = raw.batch("ROLLBACK");
    EXPECT_TRUE(hasEnvChange(rollback, rolledBack));
    EXPECT_EQ(rollback.errorNumbers(), std::vector<int>{});

    // Reading a table begins one too; BEGIN TRAN then nests in it.
    auto select = raw.batch("SELECT COUNT(*) FROM it");
    EXPECT_TRUE(hasEnvChange(select, began));
    EXPECT_EQ(select.find(tdstest::token::row)->values.at(0), "1");
    raw.batch("COMMIT");
    EXPECT_EQ(raw.batch("BEGIN TRAN; SELECT @@TRANCOUNT").find(tdstest::token::row)->values.at(0),
              "2");
}

TEST_F(SessionOptions, IsolationLevelIsKeptAndShown) {
    OdbcTestClient client = connect();
    fillTable(client, "iso", 1);
    const std::pair<const char*, const char*> levels[] = {{"READ UNCOMMITTED", "1"},
                                                          {"READ COMMITTED", "2"},
                                                          {"REPEATABLE READ", "3"},
                                                          {"SERIALIZABLE", "4"}};
    for (const auto& [level, number] : levels) {
        SCOPED_TRACE(level);
        client.exec(std::string("SET TRANSACTION ISOLATION LEVEL ") + level);
        EXPECT_EQ(
            client.query("SELECT s.transaction_isolation_level, r.transaction_isolation_level "
                         "FROM sys.dm_exec_sessions s JOIN sys.dm_exec_requests r "
                         "ON r.session_id = s.session_id WHERE s.session_id = @@SPID"),
            (Rows{{number, number}}));
        EXPECT_EQ(client.scalar("SELECT COUNT(*) FROM iso"), "1");
    }
    // No database here allows snapshot isolation: reading one fails as SQL Server's would.
    client.exec("SET TRANSACTION ISOLATION LEVEL SNAPSHOT");
    EXPECT_EQ(client.run("SELECT COUNT(*) FROM iso").nativeErrors(), std::vector<int>{3952});
    EXPECT_EQ(client.scalar("SELECT 'no table read'"), "no table read");
}

TEST_F(SessionOptions, LockTimeoutBoundsTheWaitForALock) {
    OdbcTestClient holder = connect();
    fillTable(holder, "lt", 1);
    holder.exec("BEGIN TRAN; UPDATE lt SET v = 2");
    OdbcTestClient waiter = connect();
    waiter.exec("SET LOCK_TIMEOUT 200");
    EXPECT_EQ(waiter.scalar("SELECT lock_timeout FROM sys.dm_exec_sessions "
                            "WHERE session_id = @@SPID"),
              "200");
    EXPECT_EQ(waiter.scalar("SELECT @@LOCK_TIMEOUT"), "200");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waiter.run("UPDATE lt SET v = 3").nativeErrors(), (std::vector<int>{1222, 3621}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    holder.exec("ROLLBACK");
}

// Each option's value the stand-in cannot behave as is refused by name and stops the batch;
// the values drivers send are taken.
TEST_F(SessionOptions, ValuesTheStandInCannotHonourAreRefused) {
    OdbcTestClient client = connect();
    const char* refused[] = {"ANSI_NULLS OFF",
                             "ANSI_PADDING OFF",
                             "ANSI_WARNINGS OFF",
                             "CONCAT_NULL_YIELDS_NULL OFF",
                             "QUOTED_IDENTIFIER OFF",
                             "ANSI_NULL_DFLT_ON OFF",
                             "ANSI_NULL_DFLT_OFF ON",
                             "ANSI_DEFAULTS OFF",
                             "NUMERIC_ROUNDABORT ON",
                             "ARITHIGNORE ON",
                             "FMTONLY ON",
                             "NOEXEC ON",
                             "PARSEONLY ON",
                             "SHOWPLAN_XML ON",
                             "STATISTICS IO ON",
                             "FORCEPLAN ON",
                             "NO_BROWSETABLE ON",
                             "DEADLOCK_PRIORITY HIGH",
                             "QUERY_GOVERNOR_COST_LIMIT 10",
                             "CONTEXT_INFO 0x01",
                             "IDENTITY_INSERT t ON",
                             "ROWCOUNT -1",
                             "LOCK_TIMEOUT -5"};
    for (const char* option : refused) {
        SCOPED_TRACE(option);
        OdbcBatch batch = client.run(std::string("SET ") + option + "; SELECT 'after'");
        EXPECT_EQ(batch.nativeErrors(), std::vector<int>{40517});
        ASSERT_FALSE(batch.diagnostics.empty());
        const std::string name = std::string(option).substr(0, std::string(option).find(' '));
        EXPECT_NE(batch.diagnostics[0].message.find("'SET " + name + " "), std::string::npos)
            << batch.diagnostics[0].message;
        EXPECT_FALSE(returned(batch, "after"));
    }
    EXPECT_EQ(client.run("SET NO_SUCH_OPTION ON").nativeErrors(), std::vector<int>{195});

    const char* taken = "SET ANSI_NULLS ON; SET ANSI_PADDING ON; SET ANSI_WARNINGS ON; "
                        "SET CONCAT_NULL_YIELDS_NULL ON; SET QUOTED_IDENTIFIER ON; "
                        "SET ANSI_NULL_DFLT_ON ON; SET NUMERIC_ROUNDABORT OFF; "
                        "SET ARITHABORT ON; SET ARITHABORT OFF; SET CURSOR_CLOSE_ON_COMMIT OFF; "
                        "SET IMPLICIT_TRANSACTIONS OFF; SET XACT_ABORT OFF; SET NOCOUNT OFF; "
                        "SET FMTONLY OFF; SET STATISTICS IO OFF; SET DEADLOCK_PRIORITY NORMAL; "
                        "SET TRANSACTION ISOLATION LEVEL READ COMMITTED; SET LOCK_TIMEOUT -1; "
                        "SET DATEFORMAT mdy; SET DATEFIRST 7; SET LANGUAGE us_english; "
                        "SET TEXTSIZE 2147483647; SET ROWCOUNT 0; SELECT 'after'";
    OdbcBatch defaults = client.run(taken);
    // Only SET LANGUAGE's own message, "Changed language setting to us_english."
    EXPECT_EQ(defaults.nativeErrors(), std::vector<int>{5703});
    EXPECT_TRUE(returned(defaults, "after"));
}

// @@OPTIONS and sys.dm_exec_sessions tell what the session's options are; a module's changes
// end with it, and a connection reset forgets them.
TEST_F(SessionOptions, OptionsAreReportedKeptPerModuleAndReset) {
    OdbcTestClient client = connect();
    // ANSI_WARNINGS, ANSI_PADDING, ANSI_NULLS, QUOTED_IDENTIFIER, ANSI_NULL_DFLT_ON and
    // CONCAT_NULL_YIELDS_NULL: what ODBC drivers set at login.
    EXPECT_EQ(client.scalar("SELECT @@OPTIONS"), "5432");
    client.exec("SET XACT_ABORT ON; SET NOCOUNT ON; SET ARITHABORT ON; "
                "SET IMPLICIT_TRANSACTIONS ON; SET CURSOR_CLOSE_ON_COMMIT ON");
    EXPECT_EQ(client.scalar("SELECT @@OPTIONS"), std::to_string(5432 + 16384 + 512 + 64 + 2 + 4));
    EXPECT_EQ(client.query("SELECT arithabort, ansi_defaults, ansi_nulls, quoted_identifier "
                           "FROM sys.dm_exec_sessions WHERE session_id = @@SPID"),
              (Rows{{"1", "1", "1", "1"}}));
    client.exec("SET IMPLICIT_TRANSACTIONS OFF; SET CURSOR_CLOSE_ON_COMMIT OFF; SET NOCOUNT OFF; "
                "SET ARITHABORT OFF; SET XACT_ABORT OFF");

    // With a parameter the driver sends the statement as a call of sp_executesql.
    auto module = client.runPrepared("DECLARE @p int = ?; SET ROWCOUNT 1; SET XACT_ABORT ON",
                                     {{{SQL_INTEGER, "1", 10, 0}}});
    ASSERT_TRUE(module.at(0).succeeded);
    EXPECT_EQ(client.scalar("SELECT @@OPTIONS"), "5432");
    fillTable(client, "mo", 3);
    EXPECT_EQ(client.query("SELECT COUNT(*) FROM mo"), (Rows{{"3"}}));
    EXPECT_EQ(client.query("SELECT v FROM mo").size(), 3u);

    tdstest::RawTdsClient raw(server_->port());
    raw.login(saLogin());
    raw.batch("SET XACT_ABORT ON; SET ROWCOUNT 1; SET TRANSACTION ISOLATION LEVEL SERIALIZABLE");
    constexpr std::uint8_t resetConnection = 0x08;
    auto reset = raw.batch("SELECT @@OPTIONS, (SELECT transaction_isolation_level FROM "
                           "sys.dm_exec_sessions WHERE session_id = @@SPID) UNION ALL SELECT 0, 0",
                           resetConnection);
    ASSERT_NE(reset.find(tdstest::token::row), nullptr);
    EXPECT_EQ(reset.find(tdstest::token::row)->values, (std::vector<std::string>{"5432", "2"}));
    EXPECT_EQ(std::ranges::count_if(
                  reset.tokens,
                  [](const tdstest::Token& token) { return token.type == tdstest::token::row; }),
              2);
}

} // namespace
