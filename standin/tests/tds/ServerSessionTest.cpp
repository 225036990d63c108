// Sessions of the real stand-in through the FreeTDS ODBC driver and through a raw socket:
// logins, databases, cancel, concurrency.
#include "OdbcTestClient.h"
#include "RawTdsClient.h"
#include "StandinProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <iostream>
#include <set>
#include <thread>

using testsupport::OdbcError;
using testsupport::OdbcTestClient;
using testsupport::StandinProcess;
using namespace std::chrono_literals;

namespace {

class ServerSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new StandinProcess(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static std::string connectionString(const std::string& user, const std::string& password) {
        return "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(server_->port()) +
               ";TDS_Version=7.4;UID=" + user + ";PWD={" + password + "};";
    }

    static tdstest::LoginOptions saLogin() {
        tdstest::LoginOptions options;
        options.password = server_->saPassword();
        return options;
    }

    // Logs the raw client in to the database and sends the batch, which ends in a WAITFOR;
    // returns its session's id once the batch waits.
    static std::string startWaiting(tdstest::RawTdsClient& victim, OdbcTestClient& admin,
                                    const std::string& database, const std::string& batch) {
        auto options = saLogin();
        options.database = database;
        victim.login(options);
        std::string spid = victim.batch("SELECT @@SPID").find(tdstest::token::row)->values[0];
        victim.sendMessage(0x01, tdstest::batchPayload(batch));
        while (admin.scalar("SELECT cmd FROM master..sysprocesses WHERE spid = " + spid)
                   .rfind("WAITFOR", 0) != 0)
            std::this_thread::sleep_for(1ms);
        return spid;
    }

    static StandinProcess* server_;
};

StandinProcess* ServerSession::server_ = nullptr;

TEST_F(ServerSession, RightPasswordLogsInWrongOnesFailAlikeAndClose) {
    OdbcTestClient client(server_->odbcConnectionString());
    EXPECT_EQ(client.scalar("select 1"), "1");

    // A wrong password and an unknown login get the same answer: the reply does not tell
    // which part was wrong.
    struct Case {
        std::string user, password;
    } cases[] = {{"sa", server_->saPassword() + "x"}, {"nobody", server_->saPassword()}};
    for (const auto& c : cases) {
        try {
            OdbcTestClient refused(connectionString(c.user, c.password));
            ADD_FAILURE() << c.user << " logged in";
        } catch (const OdbcError& e) {
            EXPECT_EQ(e.nativeError(), 18456) << e.what();
            EXPECT_NE(std::string(e.what()).find("Login failed for user '" + c.user + "'."),
                      std::string::npos)
                << e.what();
        }
        tdstest::RawTdsClient raw(server_->port());
        auto options = saLogin();
        options.user = c.user;
        options.password = c.password;
        auto reply = raw.login(options);
        EXPECT_EQ(reply.errorNumbers(), std::vector<int>{18456});
        EXPECT_EQ(reply.lastDone().doneStatus & 0x0002, 0x0002);
        EXPECT_TRUE(raw.serverCloses());
    }
}

TEST_F(ServerSession, IntegratedLoginIsRefusedAndClosed) {
    tdstest::RawTdsClient raw(server_->port());
    auto options = saLogin();
    options.optionFlags2 |= 0x80; // integrated security
    auto reply = raw.login(options);
    EXPECT_EQ(reply.errorNumbers(), std::vector<int>{18452});
    EXPECT_EQ(reply.find(tdstest::token::loginAck), nullptr);
    EXPECT_TRUE(raw.serverCloses());
}

TEST_F(ServerSession, LoginChangesItsPasswordWhenAsked) {
    OdbcTestClient(server_->odbcConnectionString())
        .exec("CREATE LOGIN changer WITH PASSWORD = 'Old-pass-1', CHECK_POLICY = OFF");
    auto login = [](const std::string& password, std::optional<std::string> newPassword) {
        tdstest::RawTdsClient raw(server_->port());
        tdstest::LoginOptions options;
        options.user = "changer";
        options.password = password;
        options.newPassword = std::move(newPassword);
        return raw.login(options).errorNumbers();
    };
    EXPECT_EQ(login("Wrong-pass", "New-pass-2"), std::vector<int>{18456});
    EXPECT_EQ(login("Old-pass-1", "New-pass-2"), std::vector<int>{});
    EXPECT_EQ(login("Old-pass-1", std::nullopt), std::vector<int>{18456});
    EXPECT_EQ(login("New-pass-2", std::nullopt), std::vector<int>{});
}

// A user instance and a data file to attach are refused, and the connection closed.
TEST_F(ServerSession, LoginOptionsTheServerLacksAreRefused) {
    struct Case {
        std::uint8_t optionFlags3;
        std::string attachFile;
        int error;
    } cases[] = {{0x02, "", 18493}, {0, "C:\\data\\mine.mdf", 40517}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        tdstest::RawTdsClient raw(server_->port());
        auto options = saLogin();
        options.optionFlags3 = c.optionFlags3;
        options.attachFile = c.attachFile;
        auto reply = raw.login(options);
        EXPECT_EQ(reply.errorNumbers(), std::vector<int>{c.error});
        EXPECT_EQ(reply.find(tdstest::token::loginAck), nullptr);
        EXPECT_TRUE(raw.serverCloses());
    }
}

TEST_F(ServerSession, LoginAnswersTheVersionAskedWithItsFieldWidths) {
    // The tokens are decoded with the widths of the version asked: 4-byte DONE counts and
    // 2-byte user types for 7.1. A 7.1 client may send LOGIN7 without PRELOGIN.
    struct Case {
        std::uint32_t asked, answered;
        bool prelogin;
    } cases[] = {{0x71000001, 0x71000001, false}, {0x72090002, 0x72090002, true},
                 {0x730A0003, 0x730A0003, true},  {0x730B0003, 0x730B0003, true},
                 {0x74000004, 0x74000004, true},  {0x75000000, 0x74000004, true}};
    for (const auto& c : cases) {
        tdstest::RawTdsClient raw(server_->port());
        auto options = saLogin();
        options.tdsVersion = c.asked;
        auto login = raw.login(options, c.prelogin);
        const auto* ack = login.find(tdstest::token::loginAck);
        ASSERT_NE(ack, nullptr) << std::hex << c.asked;
        EXPECT_EQ(ack->number, c.answered);
        if (c.asked < 0x72000000) // no ALL_HEADERS before 7.2
            raw.sendMessage(0x01, tdstest::utf16le("select 5"));
        else
            raw.sendMessage(0x01, tdstest::batchPayload("select 5"));
        auto reply = raw.readReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->lastDone().rowCount, 1u) << std::hex << c.asked;
    }
}

TEST_F(ServerSession, UseChangesTheDatabaseAndReportsItBack) {
    OdbcTestClient client(server_->odbcConnectionString());
    client.exec("CREATE DATABASE [use_target]");
    client.exec("USE [use_target]");
    EXPECT_EQ(client.currentCatalog(), "use_target");
    EXPECT_EQ(client.scalar("SELECT DB_NAME()"), "use_target");
    client.setCurrentCatalog("master");
    EXPECT_EQ(client.scalar("SELECT DB_NAME()"), "master");

    tdstest::RawTdsClient raw(server_->port());
    raw.login(saLogin());
    auto reply = raw.batch("USE use_target");
    const auto* change = reply.find(tdstest::token::envChange);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->envType, 1);
    EXPECT_EQ(change->text, "use_target");
}

TEST_F(ServerSession, QueryTimeOutCancelsTheStatementAndLeavesTheSessionUsable) {
    OdbcTestClient client(server_->odbcConnectionString());
    client.setQueryTimeout(1);
    auto started = std::chrono::steady_clock::now();
    auto batch = client.run("WAITFOR DELAY '00:00:05'");
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(batch.timedOut());
    EXPECT_LT(took, 3s) << "the statement was not stopped";
    EXPECT_EQ(client.scalar("select 2"), "2");
}

TEST_F(ServerSession, AttentionIsAcknowledgedInAMessageOfItsOwn) {
    tdstest::RawTdsClient raw(server_->port());
    raw.login(saLogin());
    raw.sendMessage(0x01, tdstest::batchPayload("WAITFOR DELAY '00:00:05'"));
    std::this_thread::sleep_for(300ms);
    auto sent = std::chrono::steady_clock::now();
    raw.sendAttention();
    auto cancelled = raw.readReply();
    auto acknowledged = raw.readReply();
    ASSERT_TRUE(cancelled && acknowledged);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
    EXPECT_EQ(cancelled->lastDone().doneStatus & 0x0020, 0);
    ASSERT_EQ(acknowledged->tokens.size(), 1u);
    EXPECT_EQ(acknowledged->tokens[0].doneStatus & 0x0020, 0x0020);

    // An ATTENTION that arrives after the reply ended still gets exactly one acknowledgement.
    raw.batch("select 1");
    raw.sendAttention();
    auto late = raw.readReply();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->lastDone().doneStatus, 0x0020);
    EXPECT_EQ(raw.batch("select 3").tokens[1].values, std::vector<std::string>{"3"});
}

TEST_F(ServerSession, ManySessionsAtOnceHaveDistinctSpidsFrom51) {
    constexpr int count = 16;
    std::vector<std::string> spids(count);
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<OdbcTestClient>> clients(count);
    for (int k = 0; k < count; ++k)
        threads.emplace_back([&, k] {
            clients[k] = std::make_unique<OdbcTestClient>(server_->odbcConnectionString());
            spids[k] = clients[k]->scalar("SELECT @@SPID");
        });
    for (auto& t : threads)
        t.join();
    std::set<int> distinct;
    for (const auto& s : spids) {
        ASSERT_FALSE(s.empty());
        EXPECT_GE(std::stoi(s), 51);
        distinct.insert(std::stoi(s));
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(count));

    // The SPID in the packet headers is the session's own.
    tdstest::RawTdsClient raw(server_->port());
    auto login = raw.login(saLogin());
    auto reply = raw.batch("SELECT @@SPID");
    EXPECT_EQ(std::to_string(reply.packets.front().spid), reply.tokens[1].values.at(0));
    EXPECT_EQ(login.packets.front().spid, reply.packets.front().spid);
}

TEST_F(ServerSession, KilledSessionLosesItsConnection) {
    OdbcTestClient killer(server_->odbcConnectionString());
    tdstest::RawTdsClient idleVictim(server_->port());
    idleVictim.login(saLogin());
    std::string idleSpid = idleVictim.batch("SELECT @@SPID").find(tdstest::token::row)->values[0];
    killer.exec("KILL " + idleSpid);
    EXPECT_TRUE(idleVictim.serverCloses());

    OdbcTestClient victim(server_->odbcConnectionString());
    killer.exec("KILL " + victim.scalar("SELECT @@SPID"));
    EXPECT_FALSE(victim.run("select 1").succeeded);
    EXPECT_EQ(killer.scalar("select 1"), "1");
}

// A session caught in the middle of a batch had its work rolled back: whatever way it is
// ended, the client must read the kill's errors and a failed DONE, never a success. The
// race lies between the wake-up of the waiting statement and the close, so it is run many
// times, reading every token.
TEST_F(ServerSession, SessionEndedMidBatchNeverReportsSuccess) {
    OdbcTestClient admin(server_->odbcConnectionString());
    admin.exec("CREATE DATABASE [kill_mid_batch]");
    admin.exec("CREATE TABLE [kill_mid_batch].dbo.t (id int)");
    struct Case {
        const char* how;
        std::string (*end)(const std::string& spid);
    } cases[] = {
        {"KILL",
         [](const std::string& spid) {
             return "KILL " + spid;
         }},
        {"ROLLBACK IMMEDIATE",
         [](const std::string&) {
             return std::string("ALTER DATABASE [kill_mid_batch] SET OFFLINE WITH ROLLBACK "
                                "IMMEDIATE; ALTER DATABASE [kill_mid_batch] SET ONLINE");
         }},
    };
    for (const auto& c : cases) {
        for (int trial = 0; trial < 15; ++trial) {
            tdstest::RawTdsClient victim(server_->port());
            const std::string spid = startWaiting(victim, admin, "kill_mid_batch",
                                                  "begin tran; insert into t values (1); "
                                                  "waitfor delay '00:00:20'");
            admin.exec(c.end(spid));

            auto reply = victim.readReply();
            ASSERT_TRUE(reply) << c.how << ": closed without telling the client";
            for (const auto& t : reply->tokens) {
                bool done = t.type == tdstest::token::done || t.type == tdstest::token::doneProc ||
                            t.type == tdstest::token::doneInProc;
                EXPECT_FALSE(done && !(t.doneStatus & 0x0002)) << c.how << " trial " << trial;
                if (t.type == tdstest::token::error) {
                    EXPECT_EQ(t.severity, t.number == 596 ? 21 : 20) << t.number;
                }
            }
            EXPECT_EQ(reply->errorNumbers(), (std::vector<int>{596, 0})) << c.how;
            EXPECT_TRUE(victim.serverCloses()) << c.how;
        }
        EXPECT_EQ(admin.scalar("SELECT COUNT(*) FROM [kill_mid_batch].dbo.t"), "0") << c.how;
    }
}

// A batch whose first statement committed before the kill caught the second: the reply
// keeps the first statement's success, then the kill's errors; the row committed stays.
TEST_F(ServerSession, KillKeepsTheSuccessOfWhatWasCommittedBefore) {
    OdbcTestClient admin(server_->odbcConnectionString());
    admin.exec("CREATE DATABASE [kill_after_commit]");
    admin.exec("CREATE TABLE [kill_after_commit].dbo.t (id int)");
    tdstest::RawTdsClient victim(server_->port());
    const std::string spid = startWaiting(victim, admin, "kill_after_commit",
                                          "insert into t values (7); waitfor delay '00:00:20'");
    admin.exec("KILL " + spid);

    auto reply = victim.readReply();
    ASSERT_TRUE(reply);
    const auto* inserted = reply->find(tdstest::token::done);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(inserted->rowCount, 1u);
    EXPECT_EQ(inserted->doneStatus & 0x0012, 0x0010) << "a count, and no error";
    EXPECT_EQ(reply->errorNumbers(), (std::vector<int>{596, 0}));
    EXPECT_EQ(reply->lastDone().doneStatus & 0x0002, 0x0002);
    EXPECT_TRUE(victim.serverCloses());
    EXPECT_EQ(admin.scalar("SELECT COUNT(*) FROM [kill_after_commit].dbo.t"), "1");
}

// Writers insert while ROLLBACK IMMEDIATE ends them, round after round. The kill comes
// before an insert's commit, which is then rolled back and told it failed, or after it, when
// the insert is told it succeeded: a client that retries what it was told failed never
// inserts twice. Prints what it saw.
TEST_F(ServerSession, KilledWritersAreToldTheTruthAboutTheirInserts) {
    OdbcTestClient admin(server_->odbcConnectionString());
    admin.exec("CREATE DATABASE [kill_writers]");
    admin.exec("CREATE TABLE [kill_writers].dbo.t (id int)");
    constexpr int rounds = 30;
    constexpr int writers = 4;
    std::set<int> succeeded, failed;
    int caughtBeforeCommit = 0; // failed inserts answered 596, not a closed connection
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::set<int>> told(2 * writers);
        std::vector<int> caught(writers, 0);
        std::atomic<int> running{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w)
            threads.emplace_back([&, w] {
                OdbcTestClient writer(server_->odbcConnectionString("kill_writers"));
                for (int n = 0;; ++n) {
                    const int id = (round * writers + w) * 100000 + n;
                    testsupport::OdbcBatch batch;
                    try {
                        batch = writer.run("insert into t values (" + std::to_string(id) + ")");
                    } catch (const OdbcError&) {
                        batch.succeeded = false;
                    }
                    told[2 * w + (batch.succeeded ? 0 : 1)].insert(id);
                    if (n == 3)
                        ++running;
                    if (!batch.succeeded) {
                        const auto numbers = batch.nativeErrors();
                        caught[w] += std::count(numbers.begin(), numbers.end(), 596) > 0;
                        return;
                    }
                }
            });
        while (running < writers)
            std::this_thread::sleep_for(1ms);
        admin.exec("ALTER DATABASE [kill_writers] SET OFFLINE WITH ROLLBACK IMMEDIATE");
        admin.exec("ALTER DATABASE [kill_writers] SET ONLINE");
        for (auto& thread : threads)
            thread.join();
        for (int w = 0; w < writers; ++w) {
            succeeded.insert(told[2 * w].begin(), told[2 * w].end());
            failed.insert(told[2 * w + 1].begin(), told[2 * w + 1].end());
            caughtBeforeCommit += caught[w];
        }
    }
    std::set<int> present;
    for (const auto& row : admin.query("SELECT id FROM [kill_writers].dbo.t"))
        present.insert(std::stoi(row.at(0).value()));
    int missing = 0, inserted = 0;
    for (int id : succeeded)
        missing += present.count(id) == 0;
    for (int id : failed)
        inserted += present.count(id);
    std::cout << "rounds " << rounds << ", " << writers << " writers: inserts told succeeded "
              << succeeded.size() << " (" << missing << " missing), told failed " << failed.size()
              << " (" << caughtBeforeCommit << " answered 596; " << inserted << " present)"
              << std::endl;
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(inserted, 0);
    EXPECT_EQ(present.size(), succeeded.size());
    EXPECT_EQ(failed.size(), std::size_t(rounds * writers));
}

TEST_F(ServerSession, ResetConnectionReturnsToTheLoginDatabase) {
    tdstest::RawTdsClient raw(server_->port());
    raw.login(saLogin());
    raw.batch("CREATE DATABASE [reset_target]");
    raw.batch("USE [reset_target]");
    auto reply = raw.batch("SELECT DB_NAME()", 0x08);
    EXPECT_EQ(reply.tokens.front().envType, 18) << "reset acknowledged first";
    const auto* row = reply.find(tdstest::token::row);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->values.at(0), "master");
}

TEST_F(ServerSession, IgnoredRequestIsAnsweredWithOneDone) {
    tdstest::RawTdsClient raw(server_->port());
    raw.login(saLogin());
    auto reply = raw.batch("CREATE DATABASE [never_made]", 0x02);
    ASSERT_EQ(reply.tokens.size(), 1u);
    EXPECT_EQ(reply.tokens[0].type, tdstest::token::done);
    EXPECT_EQ(raw.batch("CREATE DATABASE [never_made]").errorNumbers(), std::vector<int>{});
}

TEST_F(ServerSession, ExecuteSqlRunsItsStatementAndUnknownProceduresFail) {
    tdstest::RawTdsClient raw(server_->port());
    raw.login(saLogin());
    auto rpc = [&](const std::vector<std::uint8_t>& call) {
        auto payload = tdstest::allHeaders();
        payload.insert(payload.end(), call.begin(), call.end());
        raw.sendMessage(0x03, payload);
        auto reply = raw.readReply();
        if (!reply)
            throw std::runtime_error("closed");
        return *reply;
    };
    auto text = tdstest::utf16le("select 42");
    std::vector<std::uint8_t> executeSql = {0xFF,
                                            0xFF,
                                            10,
                                            0,
                                            0,
                                            0, // proc id 10, flags
                                            0,
                                            0,
                                            0xE7,
                                            0x40,
                                            0x1F,
                                            0x09,
                                            0x04,
                                            0xD0,
                                            0x00,
                                            0x34,
                                            static_cast<std::uint8_t>(text.size()),
                                            0};
    executeSql.insert(executeSql.end(), text.begin(), text.end());
    auto reply = rpc(executeSql);
    ASSERT_NE(reply.find(tdstest::token::row), nullptr);
    EXPECT_EQ(reply.find(tdstest::token::row)->values.at(0), "42");
    EXPECT_NE(reply.find(tdstest::token::returnStatus), nullptr);
    EXPECT_EQ(reply.lastDone().type, tdstest::token::doneProc);

    auto name = tdstest::utf16le("sp_nothing");
    std::vector<std::uint8_t> unknown = {static_cast<std::uint8_t>(name.size() / 2), 0};
    unknown.insert(unknown.end(), name.begin(), name.end());
    unknown.insert(unknown.end(), {0, 0});
    reply = rpc(unknown);
    EXPECT_EQ(reply.errorNumbers(), std::vector<int>{2812});
    EXPECT_EQ(reply.lastDone().doneStatus & 0x0002, 0x0002);
    EXPECT_EQ(raw.batch("select 1").errorNumbers(), std::vector<int>{});
}

} // namespace
