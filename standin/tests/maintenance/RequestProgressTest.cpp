// sys.dm_exec_requests as a second connection watches the long maintenance statements: their
// command, their rising percent_complete and time left, a cancel in the middle of the work,
// and who may see whose requests.
#include "MaintenanceFixture.h"
#include "RawTdsClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

namespace maintenancetest {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One look at a request through sys.dm_exec_requests.
struct Sample {
    std::string command;
    double percent = 0;
    long long remainingMs = 0;
};

class RequestProgressTest : public MaintenanceTest {
protected:
    // 8192 rows of 16 KB, 128 MB: each statement runs long enough under the sanitizers for a
    // poll to see it at several points of its work.
    void createLargeDatabase() {
        admin_->exec("create database [large]");
        admin_->exec("use [large]");
        admin_->exec("create table filler (id int, a nvarchar(4000), b nvarchar(4000), "
                     "c nvarchar(4000), d nvarchar(4000))");
        admin_->exec("insert into filler values (1, replicate(N'a', 4000), replicate(N'b', 4000), "
                     "replicate(N'c', 4000), replicate(N'd', 4000))");
        for (int doubling = 0; doubling < 13; ++doubling)
            admin_->exec("insert into filler select id + (select count(*) from filler), a, b, c, "
                         "d from filler");
        admin_->exec("use master");
    }

    std::vector<Sample> requestOf(const std::string& spid) {
        std::vector<Sample> samples;
        for (const auto& row : admin_->query("select command, percent_complete, "
                                             "estimated_completion_time from "
                                             "sys.dm_exec_requests where session_id = " +
                                             spid))
            samples.push_back(
                {row.at(0).value(), std::stod(row.at(1).value()), std::stoll(row.at(2).value())});
        return samples;
    }

    // Runs the statement on its own session and samples that session's request until it ends.
    std::vector<Sample> watch(const std::string& statement, OdbcBatch& outcome) {
        auto worker = connect();
        const std::string spid = worker->scalar("select @@SPID");
        std::atomic<bool> finished{false};
        std::thread running([&] {
            outcome = worker->run(statement);
            finished = true;
        });
        std::vector<Sample> samples;
        while (!finished)
            for (const Sample& sample : requestOf(spid))
                samples.push_back(sample);
        running.join();
        EXPECT_TRUE(requestOf(spid).empty()) << statement << ": the request outlived it";
        return samples;
    }

    // A raw client's batch that the test cancels once the statement shows progress; returns
    // the percentage it had reached then.
    double cancelMidway(tdstest::RawTdsClient& client, const std::string& spid,
                        const std::string& statement, tdstest::Reply& cancelled) {
        client.sendMessage(0x01, tdstest::batchPayload(statement));
        double reached = 0;
        for (auto deadline = Clock::now() + 60s; reached == 0 && Clock::now() < deadline;)
            for (const Sample& sample : requestOf(spid))
                reached = sample.percent;
        client.sendAttention();
        auto reply = client.readReply(30s);
        auto acknowledged = client.readReply(30s);
        EXPECT_TRUE(reply && acknowledged) << statement;
        if (reply)
            cancelled = *reply;
        if (acknowledged) {
            EXPECT_EQ(acknowledged->lastDone().doneStatus & 0x0020, 0x0020) << statement;
        }
        return reached;
    }

    std::string loginConnectionString(const std::string& login, const std::string& password) {
        return "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(server_->port()) +
               ";TDS_Version=7.4;UID=" + login + ";PWD={" + password + "};DATABASE=master;";
    }
};

TEST_F(RequestProgressTest, LongStatementsShowTheirCommandAndRisingProgressUntilTheyEnd) {
    createLargeDatabase();
    const std::string file = backupPath("large.bak");
    const struct Case {
        std::string statement;
        std::string command;
        std::size_t statsMessages = 0;
    } cases[] = {
        {"DBCC CHECKDB('large')", "DBCC TABLE CHECK"},
        {"BACKUP DATABASE [large] TO DISK = N'" + file + "' WITH INIT", "BACKUP DATABASE"},
        {"RESTORE VERIFYONLY FROM DISK = N'" + file + "' WITH FILE = 1", "RESTORE VERIFYON"},
        // STATS keeps its own messages beside the request's figures.
        {"RESTORE DATABASE [large] FROM DISK = N'" + file + "' WITH REPLACE, STATS = 25",
         "RESTORE DATABASE", 4},
    };
    for (const Case& c : cases) {
        const auto started = Clock::now();
        OdbcBatch outcome;
        const std::vector<Sample> samples = watch(c.statement, outcome);
        std::printf("%s: %lld ms, %zu samples\n", c.command.c_str(),
                    static_cast<long long>((Clock::now() - started) / 1ms), samples.size());
        EXPECT_TRUE(outcome.succeeded) << c.statement;
        const auto nativeErrors = outcome.nativeErrors();
        EXPECT_EQ(
            static_cast<std::size_t>(std::count(nativeErrors.begin(), nativeErrors.end(), 3211)),
            c.statsMessages)
            << c.statement;

        std::vector<double> distinct;
        bool estimated = false;
        for (const Sample& sample : samples) {
            EXPECT_EQ(sample.command, c.command) << c.statement;
            EXPECT_GE(sample.percent, 0) << c.statement;
            EXPECT_LE(sample.percent, 100) << c.statement;
            EXPECT_GE(sample.remainingMs, 0) << c.statement;
            if (!distinct.empty()) {
                EXPECT_GE(sample.percent, distinct.back()) << c.statement << ": went back";
            }
            if (sample.percent > 0 && (distinct.empty() || sample.percent != distinct.back()))
                distinct.push_back(sample.percent);
            estimated = estimated || (sample.percent < 100 && sample.remainingMs > 0);
        }
        EXPECT_GE(distinct.size(), 2u) << c.statement;
        EXPECT_TRUE(estimated) << c.statement << ": no time left was ever estimated";
    }
    EXPECT_EQ(admin_->scalar("select count(*) from [large]..filler"), "8192");

    // A cancel ends a check and a verification in the middle of their work, and their
    // requests with them: neither reports its verdict.
    tdstest::RawTdsClient raw(server_->port());
    tdstest::LoginOptions sa;
    sa.password = server_->saPassword();
    raw.login(sa);
    const std::string spid = raw.batch("SELECT @@SPID").find(tdstest::token::row)->values[0];
    for (const auto& [statement, verdict] :
         {std::pair<std::string, int>{"DBCC CHECKDB('large')", 8989},
          {"RESTORE VERIFYONLY FROM DISK = N'" + file + "'", 3262}}) {
        tdstest::Reply cancelled;
        const double reached = cancelMidway(raw, spid, statement, cancelled);
        EXPECT_GT(reached, 0) << statement;
        EXPECT_LT(reached, 100) << statement;
        for (const auto& token : cancelled.tokens)
            EXPECT_NE(token.number, static_cast<std::uint32_t>(verdict)) << statement;
        EXPECT_TRUE(requestOf(spid).empty()) << statement;
        EXPECT_EQ(raw.batch("select 1").find(tdstest::token::row)->values[0], "1");
    }
}

// A request is there while its batch runs, suspended while it waits; an idle session has
// none. Only the sysadmin sees the requests of other sessions.
TEST_F(RequestProgressTest, EverySessionSeesItsOwnRequestAndOnlySysadminTheOthers) {
    auto sleeper = connect();
    const std::string sleeperSpid = sleeper->scalar("select @@SPID");
    std::thread sleeping([&] { sleeper->run("waitfor delay '00:00:02'"); });
    const std::string waiting = "select status, command, wait_type from sys.dm_exec_requests "
                                "where session_id = " +
                                sleeperSpid;
    std::vector<std::vector<testsupport::Cell>> seen;
    for (auto deadline = Clock::now() + 10s; seen.empty() && Clock::now() < deadline;)
        seen = admin_->query(waiting);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::vector<testsupport::Cell>{"suspended", "WAITFOR", "WAITFOR"}));
    const auto own = admin_->query("select status, command, wait_type, percent_complete from "
                                   "master.sys.dm_exec_requests where session_id = @@SPID");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0][0], "running");
    EXPECT_EQ(own[0][1], "SELECT");
    EXPECT_EQ(own[0][2], std::nullopt);
    EXPECT_EQ(std::stod(own[0][3].value()), 0);

    admin_->exec("create login [watcher] with password = N'Watch-3r-Pass'");
    OdbcTestClient watcher(loginConnectionString("watcher", "Watch-3r-Pass"));
    const std::string watcherSpid = watcher.scalar("select @@SPID");
    EXPECT_EQ(watcher.query("select session_id, command from sys.dm_exec_requests"),
              (std::vector<std::vector<testsupport::Cell>>{{watcherSpid, "SELECT"}}));
    EXPECT_TRUE(
        admin_->query("select 1 from sys.dm_exec_requests where session_id = " + watcherSpid)
            .empty())
        << "the watcher is idle";
    sleeping.join();
    EXPECT_TRUE(admin_->query(waiting).empty());

    // Creating logins is the sysadmin's: others, names taken and weak passwords are refused.
    const struct {
        OdbcTestClient* client;
        std::string statement;
        int error;
    } refused[] = {
        {&watcher, "create login [other] with password = N'Other-Pass-1'", 15247},
        {admin_.get(), "create login [WATCHER] with password = N'Watch-3r-Pass'", 15025},
        {admin_.get(), "create login [weak] with password = N'weak'", 15118},
    };
    for (const auto& r : refused)
        EXPECT_EQ(r.client->run(r.statement).nativeErrors(), std::vector<int>{r.error})
            << r.statement;
    admin_->exec("create login [weak] with password = N'weak', CHECK_POLICY = OFF");
    EXPECT_NO_THROW(OdbcTestClient(loginConnectionString("weak", "weak")));
}

} // namespace

} // namespace maintenancetest
