// Connecting, connecting on demand, switching databases and time-outs.
#include "CaseName.h"
#include "DatabaseError.h"
#include "StandinFixture.h"
#include "TADOConnectionProbe.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Connection = StandinFixture;

TEST_F(Connection, AStatementConnectsOnDemandWithTheLastText) {
    dm.conn1.SetConnectionString(connectionText(*server_));
    EXPECT_FALSE(dm.conn1.Connected());
    OpenQuery("select 1");
    EXPECT_TRUE(dm.conn1.Connected());
    EXPECT_EQ(DM->Query1.Fields(0).AsString(), "1");
}

TEST_F(Connection, WithoutAnyTextEveryStatementFails) {
    EXPECT_THROW(OpenQuery("select 1"), EDatabaseError);
    EXPECT_THROW(ExecCommand("select 1"), EDatabaseError);
    EXPECT_FALSE(dm.conn1.Connected());
}

TEST_F(Connection, ARefusedLoginFailsWithTheServersText) {
    dm.conn1.SetConnectionString("Provider=SQLOLEDB.1;Password=wrong;User ID=sa;"
                                 "Initial Catalog=master;Data Source=" +
                                 QString::fromStdString(server_->dataSource()));
    try {
        dm.conn1.SetConnected(true);
        FAIL() << "no failure";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.nativeError(), 18456);
        EXPECT_EQ(error.message(), "Login failed for user 'sa'.");
    }
    EXPECT_FALSE(dm.conn1.Connected());
}

TEST_F(Connection, DisconnectingClosesTheOpenResult) {
    connect();
    OpenQuery("select 1");
    dm.conn1.SetConnected(false);
    EXPECT_FALSE(dm.conn1.Connected());
    EXPECT_THROW(DM->Query1.RecordCount(), EDatabaseError);
}

TEST_F(Connection, UseDatabaseWhileDisconnectedTakesEffectAtTheNextConnect) {
    connect();
    ExecQuery("CREATE DATABASE later");
    dm.conn1.SetConnected(false);
    UseDatabase("later");
    EXPECT_FALSE(dm.conn1.Connected()); // nothing sent, no connect
    EXPECT_EQ(dm.conn1.DefaultDatabase(), "later");
    dm.conn1.SetConnected(true);
    EXPECT_EQ(serverDatabase(), "later");
    EXPECT_EQ(TADOConnectionProbe::currentDatabase(dm.conn1), "later");
}

TEST_F(Connection, AMissingDatabaseFailsStaysRecordedAndFailsTheNextConnectAfterOpening) {
    connect();
    try {
        UseDatabase("nosuchdb");
        FAIL() << "no failure";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.nativeError(), 911);
    }
    EXPECT_EQ(dm.conn1.DefaultDatabase(), "nosuchdb");
    EXPECT_EQ(serverDatabase(), "master");

    dm.conn1.SetConnected(false);
    EXPECT_THROW(dm.conn1.SetConnected(true), EDatabaseError);
    EXPECT_TRUE(dm.conn1.Connected());
    EXPECT_EQ(serverDatabase(), "master");
}

TEST_F(Connection, AStatementTimeOutFailsAndLeavesTheConnectionUsable) {
    connect();
    TADOConnectionProbe::lowerStatementTimeout(dm.conn1, 1);
    QElapsedTimer clock;
    clock.start();
    try {
        ExecQuery("WAITFOR DELAY '00:00:20'");
        FAIL() << "no failure";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.sqlState(), "HYT00");
    }
    EXPECT_LT(clock.elapsed(), 10'000);
    OpenQuery("select 2");
    EXPECT_EQ(DM->Query1.Fields(0).AsVariant().toInt(), 2);
}

// The usual limit, untouched: a statement is abandoned after 30 seconds, not before.
TEST_F(Connection, AnOrdinaryStatementIsAbandonedAfterThirtySeconds) {
    connect();
    QElapsedTimer clock;
    clock.start();
    try {
        ExecQuery("WAITFOR DELAY '00:01:00'");
        FAIL() << "no failure";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.sqlState(), "HYT00");
    }
    EXPECT_GE(clock.elapsed(), 30'000);
    EXPECT_LT(clock.elapsed(), 40'000);
}

// A loopback port that accepts connections (the kernel completes them) but never answers.
class SilentListener {
public:
    SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

TEST_F(Connection, ConnectingGivesUpAfterFifteenSeconds) {
    SilentListener silent;
    dm.conn1.SetConnectionString(
        "Provider=SQLOLEDB.1;Password=x;User ID=sa;Data Source=127.0.0.1," +
        QString::number(silent.port()));
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(dm.conn1.SetConnected(true), EDatabaseError);
    EXPECT_GE(clock.elapsed(), 14'000);
    EXPECT_LT(clock.elapsed(), 25'000);
    EXPECT_FALSE(dm.conn1.Connected());
}

// Whether UseDatabase sends anything is seen by stopping the server first: a statement
// sent then fails, while a call that sends nothing succeeds.
struct Switch {
    const char* name;
    QString database;
    bool sent;
};

void PrintTo(const Switch& s, std::ostream* out) {
    *out << s.name;
}

class UseDatabaseSending : public StandinFixture, public testing::WithParamInterface<Switch> {
protected:
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() {}
    testsupport::StandinProcess ownServer;
};

TEST_P(UseDatabaseSending, ComparesWithTheServersNameExactly) {
    connect(ownServer);
    UseDatabase("master");
    ASSERT_EQ(TADOConnectionProbe::currentDatabase(dm.conn1), "master");
    const QString recordedBefore = dm.conn1.DefaultDatabase();
    ownServer.kill();
    if (GetParam().sent) {
        EXPECT_THROW(UseDatabase(GetParam().database), EDatabaseError);
        EXPECT_EQ(dm.conn1.DefaultDatabase(), GetParam().database);
    } else {
        EXPECT_NO_THROW(UseDatabase(GetParam().database));
        EXPECT_EQ(dm.conn1.DefaultDatabase(), recordedBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UseDatabaseSending,
                         testing::Values(Switch{"SameName", "master", false},
                                         Switch{"OtherLetterCase", "MASTER", true},
                                         Switch{"OtherDatabase", "model", true}),
                         testsupport::CaseName());

} // namespace
