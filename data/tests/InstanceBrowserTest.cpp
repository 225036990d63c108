// Asking a SQL Server Browser for a named instance's port: the stand-in's Browser over UDP.
#include "InstanceBrowser.h"

#include "StandinProcess.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

using testsupport::StandinProcess;

TEST(InstanceBrowser, GivesTheInstancesPortByItsNameInAnyCase) {
    StandinProcess sqlExpress({}, {}, {"--instance", "SQLEXPRESS", "--browser-port", "0"});
    for (const char* name : {"SQLEXPRESS", "sqlexpress"}) {
        const auto answer = askBrowserForInstance("127.0.0.1", name, sqlExpress.browserPort());
        ASSERT_TRUE(answer.has_value()) << name;
        EXPECT_EQ(answer->tcpPort, sqlExpress.port()) << name;
        EXPECT_EQ(answer->instanceName, "SQLEXPRESS");
        EXPECT_EQ(answer->version, "15.0.2000.5");
    }
    // Nothing answers for another instance; the wait ends at the time given.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(askBrowserForInstance("localhost", "NOSUCH", sqlExpress.browserPort(), 600),
              std::nullopt);
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST(InstanceBrowser, ReadsTheInstancesPartOfAnAnswer) {
    const auto withoutTcp = parseInstanceAnswer(
        "ServerName;SHOP-PC;InstanceName;SQLEXPRESS;IsClustered;No;Version;10.50.1600.1;"
        "np;\\\\SHOP-PC\\pipe\\MSSQL$SQLEXPRESS\\sql\\query;;");
    ASSERT_TRUE(withoutTcp.has_value());
    EXPECT_EQ(withoutTcp->serverName, "SHOP-PC");
    EXPECT_EQ(withoutTcp->version, "10.50.1600.1");
    EXPECT_EQ(withoutTcp->tcpPort, std::nullopt) << "TCP/IP turned off";
    const auto withTcp = parseInstanceAnswer(
        "ServerName;SHOP-PC;InstanceName;SQLEXPRESS;IsClustered;No;Version;16.0.1000.6;"
        "tcp;49172;np;\\\\SHOP-PC\\pipe\\MSSQL$SQLEXPRESS\\sql\\query;;");
    ASSERT_TRUE(withTcp.has_value());
    EXPECT_EQ(withTcp->tcpPort, 49172);
    EXPECT_EQ(parseInstanceAnswer("garbage"), std::nullopt);
    EXPECT_EQ(parseInstanceAnswer(""), std::nullopt);
}

} // namespace
