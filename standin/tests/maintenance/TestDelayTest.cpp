// The test-only delay of the long-running maintenance statements: held back, cancellable
// by the client's time-out, other statements untouched.
#include "OdbcTestClient.h"
#include "StandinProcess.h"

#include <chrono>
#include <gtest/gtest.h>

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

} // namespace
