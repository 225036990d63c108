// The test-only delay of the long-running maintenance statements: held back, cancellable
// by the client's time-out, other statements untouched.
#include "OdbcTestClient.h"
#include "StandinProcess.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using testsupport::OdbcTestClient;
using testsupport::StandinProcess;
using Clock = std::chrono::steady_clock;

TEST(MaintenanceTestDelay, HoldsTheLongStatementsBackAndYieldsToTheClientsTimeOut) {
    StandinProcess server({}, {}, {"--test-maintenance-delay-ms", "1500"});
    OdbcTestClient impatient(server.odbcConnectionString());
    impatient.setQueryTimeout(1);
    for (const char* statement :
         {"dbcc checkdb('master')", "backup database [master] to disk='x.db'",
          "RESTORE VERIFYONLY FROM DISK ='x.db'"}) {
        EXPECT_TRUE(impatient.run(statement).timedOut()) << statement;
        // Ordinary statements are not held, and the session goes on.
        EXPECT_EQ(impatient.scalar("select 1"), "1") << statement;
    }

    OdbcTestClient patient(server.odbcConnectionString());
    const auto start = Clock::now();
    EXPECT_TRUE(patient.run("dbcc checkdb('master')").succeeded);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1500));
}

// A verification checks its set on two threads for its whole run: sysprocesses lists the
// second as a row of the session with ecid 1, and sys.dm_exec_sessions lists the session once,
// as a user's, apart from the server's own sessions.
TEST(MaintenanceTestDelay, AVerificationShowsItsWorkerAsARowOfItsSession) {
    StandinProcess server({}, {}, {"--test-maintenance-delay-ms", "3000"});
    OdbcTestClient admin(server.odbcConnectionString());
    admin.exec("backup database [master] to disk='workers.db'");
    OdbcTestClient verifier(server.odbcConnectionString());
    const std::string spid = verifier.scalar("select @@SPID");
    std::thread verifying([&] { verifier.run("RESTORE VERIFYONLY FROM DISK ='workers.db'"); });
    const std::string threads = "select count(*) from sysprocesses where spid = " + spid;
    for (int i = 0; i < 1000 && admin.scalar(threads) != "2"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto rows = admin.query("select ecid, dbid, cmd from sysprocesses where spid = " + spid +
                                  " order by ecid");
    verifying.join();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "0");
    EXPECT_EQ(rows[1][0], "1");
    EXPECT_EQ(rows[1][1], rows[0][1]);
    EXPECT_EQ(admin.scalar(threads), "1");

    EXPECT_EQ(admin.scalar("select count(*) from sys.dm_exec_sessions where session_id = " + spid +
                           " and is_user_process = 1"),
              "1");
    EXPECT_EQ(admin.scalar("select count(*) from sys.dm_exec_sessions where is_user_process = 0 "
                           "and session_id < 51"),
              admin.scalar("select count(*) from sys.dm_exec_sessions where is_user_process = 0"));
    EXPECT_NE(admin.scalar("select count(*) from sys.dm_exec_sessions where is_user_process = 0"),
              "0");
}

// The test-only pace spreads a long statement's work over at least that time, the request
// showing its percentage rise meanwhile, and a client's time-out still stops it.
TEST(MaintenanceTestDelay, ThePaceSpreadsTheWorkAndYieldsToTheClientsTimeOut) {
    StandinProcess server({}, {}, {"--test-maintenance-pace-ms", "3000"});
    OdbcTestClient admin(server.odbcConnectionString());
    admin.exec("backup database [master] to disk='paced.db'");
    OdbcTestClient verifier(server.odbcConnectionString());
    const std::string spid = verifier.scalar("select @@SPID");
    const auto start = Clock::now();
    std::thread verifying([&] { verifier.run("RESTORE VERIFYONLY FROM DISK ='paced.db'"); });
    std::vector<double> percents;
    while (Clock::now() - start < std::chrono::milliseconds(2500)) {
        const auto rows = admin.query(
            "select percent_complete from sys.dm_exec_requests where session_id = " + spid);
        if (!rows.empty() && (percents.empty() || std::stod(*rows[0][0]) > percents.back()))
            percents.push_back(std::stod(*rows[0][0]));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    verifying.join();
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_GE(percents.size(), 3u);

    verifier.setQueryTimeout(1);
    EXPECT_TRUE(verifier.run("RESTORE VERIFYONLY FROM DISK ='paced.db'").timedOut());
    EXPECT_EQ(verifier.scalar("select 1"), "1");
}

} // namespace
