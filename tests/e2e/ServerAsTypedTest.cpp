// The server named as users type it, with no port: the window's default server, this
// machine's other names, and SQL Server Express's named instance found through its Browser;
// in the window, in the data layer and in the nightly companion. SQL Server's own ports are
// taken here (TCP 1433, UDP 1434), so the whole program runs in a network namespace of its
// own (root, as CI is), where they are free and only loopback exists. Its /tmp is its own too:
// an X server's display number is taken through files there and through sockets of the
// network namespace, and a virtual display shared half-way with the tests outside was seen to
// go from under the tool.
#include "ConnectionTextVariants.h"
#include "Data.h"
#include "DatabaseError.h"
#include "InstanceNotFound.h"
#include "ProductDemoData.h"
#include "RealWindowFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::StandinProcess;

// A network namespace of this process's own, its loopback up.
void enterNetworkOfOurOwn() {
    if (unshare(CLONE_NEWNET) != 0)
        throw std::runtime_error(std::string("these tests need root for a network namespace "
                                             "of their own (unshare: ") +
                                 std::strerror(errno) + ")");
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    ioctl(fd, SIOCGIFFLAGS, &loopback);
    loopback.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (ioctl(fd, SIOCSIFFLAGS, &loopback) != 0)
        throw std::runtime_error("cannot bring loopback up: " + std::string(std::strerror(errno)));
    close(fd);
}

// A /tmp of this process's own, seen by its children and by no one else.
void enterTmpOfOurOwn() {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
        throw std::runtime_error(std::string("cannot give the tests a /tmp of their own: ") +
                                 std::strerror(errno));
}

std::vector<std::string> onPort1433() {
    return {"--port", "1433"};
}

std::vector<std::string> asSqlExpress() {
    return {"--instance", "SQLEXPRESS", "--browser-port", "1434"};
}

class ServerAsTyped : public RealWindowFixture {
protected:
    static constexpr Point statementLog{196, 384};

    std::unique_ptr<StandinProcess> startServer() override {
        return std::make_unique<StandinProcess>(std::filesystem::path(), std::string(),
                                                onPort1433());
    }

    // Step 1 with the dialog's own server, or another typed over it, as sa.
    void testConnection(const std::string& main, const std::string& server,
                        const std::string& password) {
        clickAt(main, configButton);
        dialog_ = waitForNewWindow(dialogTitle);
        ASSERT_FALSE(dialog_.empty());
        focus(dialog_);
        if (!server.empty())
            retypeAt(dialog_, serverBox, server);
        clickAt(dialog_, sqlServerLogin);
        retypeAt(dialog_, userBox, "sa");
        retypeAt(dialog_, passwordBox, password);
        key("Return");
    }

    std::string readStatementLog(const std::string& main) {
        focus(main);
        clickAt(main, statementLog);
        runCommand("printf sentinel | xclip -selection clipboard >/dev/null 2>&1");
        key("ctrl+a ctrl+c");
        return runCommand("xclip -o -selection clipboard");
    }

    std::string dialog_;
};

TEST_F(ServerAsTyped, TheDialogsDefaultServerConnectsToSqlServersOwnPort) {
    const std::string main = startTool();
    ASSERT_FALSE(main.empty()) << "the main window did not appear";
    ASSERT_NO_FATAL_FAILURE(testConnection(main, "", server_->saPassword()));
    const std::string box = waitForNewWindow("提示");
    ASSERT_FALSE(box.empty()) << "no answer to the test";
    EXPECT_EQ(readBox(box), "恭喜您，连接成功！");
    key("Return");
    waitUntilGone(dialog_, dialogTitle);
    ASSERT_NO_FATAL_FAILURE(choose(main, "tvx_pro"));
    EXPECT_TRUE(tool_->running());
}

TEST_F(ServerAsTyped, AnInstanceNobodyAnswersForGivesTheBoxAndTheWayOutInTheLog) {
    StandinProcess sqlExpress({}, {}, asSqlExpress());
    const std::string main = startTool();
    ASSERT_FALSE(main.empty()) << "the main window did not appear";
    ASSERT_NO_FATAL_FAILURE(testConnection(main, "127.0.0.1\\NOSUCH", sqlExpress.saPassword()));
    const std::string box = waitForNewWindow("提示");
    ASSERT_FALSE(box.empty()) << "no answer to the test";
    EXPECT_EQ(readBox(box), "连接失败，请检查服务器，用户名，密码是否正确！");
    key("Return");
    waitUntilGone(box, "提示");
    focus(dialog_);
    key("Escape");
    waitUntilGone(dialog_, dialogTitle);
    const std::string log = readStatementLog(main);
    EXPECT_NE(log.find("找不到服务器 127.0.0.1 上的 SQL Server 实例 NOSUCH"), std::string::npos)
        << log;
    EXPECT_NE(log.find("127.0.0.1,端口"), std::string::npos) << log;
}

// The data layer, as the window's step 1 and the companion use it.
class ServerAsTypedInTheDataLayer : public testing::Test {
protected:
    void SetUp() override { DM = &dm_; }
    void TearDown() override { DM = nullptr; }

    // @@SERVERNAME of the server reached by that name, as sa.
    QString serverNameBy(const std::string& server, const StandinProcess& standin) {
        dm_.conn1.SetConnected(false);
        dm_.conn1.SetConnectionString(sqlServerConnectionText(
            QString::fromStdString(server), "sa", QString::fromStdString(standin.saPassword())));
        OpenQuery("select @@SERVERNAME");
        return DM->Query1.Fields(0).AsString();
    }

    TDM dm_;
};

TEST_F(ServerAsTypedInTheDataLayer, EveryNameOfThisMachineAndTheNamedInstanceByItsBrowser) {
    StandinProcess defaultInstance({}, {}, onPort1433());
    StandinProcess sqlExpress({}, {}, asSqlExpress());
    const QString machine = serverNameBy("127.0.0.1", defaultInstance);
    for (const char* name : {"127.0.0.1", "localhost", "LOCALHOST", ".", "(local)", " 127.0.0.1 "})
        EXPECT_EQ(serverNameBy(name, defaultInstance), machine) << name;
    for (const char* name : {"127.0.0.1\\SQLEXPRESS", "localhost\\sqlexpress", ".\\SQLEXPRESS"})
        EXPECT_EQ(serverNameBy(name, sqlExpress), machine + "\\SQLEXPRESS") << name;
    const std::string typedPort = "127.0.0.1," + std::to_string(sqlExpress.port());
    EXPECT_EQ(serverNameBy(typedPort, sqlExpress), machine + "\\SQLEXPRESS");
}

TEST_F(ServerAsTypedInTheDataLayer, AnInstanceNobodyAnswersForSaysWhy) {
    StandinProcess sqlExpress({}, {}, asSqlExpress());
    try {
        serverNameBy("127.0.0.1\\NOSUCH", sqlExpress);
        FAIL() << "connected to an instance that does not exist";
    } catch (const EInstanceNotFound& error) {
        EXPECT_EQ(error.reason(), EInstanceNotFound::Reason::BrowserSilent);
        EXPECT_TRUE(error.message().contains("The instance NOSUCH was not found on 127.0.0.1"))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().contains("host,port")) << error.message().toStdString();
    }
    EXPECT_FALSE(dm_.conn1.Connected());
}

// The companion with the example settings' kind of address.
class ServerAsTypedInTheCompanion : public testing::Test {
protected:
    struct Run {
        int status;
        std::string output;
    };

    Run runCompanion(const std::string& address, const StandinProcess& standin,
                     const std::string& command) {
        const QString password = scratch_.filePath("password");
        { std::ofstream(password.toStdString()) << standin.saPassword() << '\n'; }
        chmod(QFile::encodeName(password).constData(), 0600);
        const QString settings = scratch_.filePath("backup.conf");
        std::ofstream(settings.toStdString())
            << "[server]\naddress = " << address
            << "\nlogin = sa\npassword-file = " << password.toStdString()
            << "\n[backup]\nfolder = " << (standin.dataDir() / "backup").string()
            << "\ndatabases = tvx_pro\n";
        const std::string output = scratch_.filePath("output").toStdString();
        const int status =
            std::system((std::string(DBTOOL_BACKUP) + " --config '" + settings.toStdString() +
                         "' " + command + " >'" + output + "' 2>&1 </dev/null")
                            .c_str());
        std::ifstream in(output);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                std::string(std::istreambuf_iterator<char>(in), {})};
    }

    QTemporaryDir scratch_;
};

TEST_F(ServerAsTypedInTheCompanion, ReachesTheDefaultPortAndTheNamedInstance) {
    StandinProcess defaultInstance({}, {}, onPort1433());
    StandinProcess sqlExpress({}, {}, asSqlExpress());
    testsupport::loadProductDemoData(defaultInstance);
    testsupport::loadProductDemoData(sqlExpress);

    const Run listed = runCompanion("127.0.0.1", defaultInstance, "list");
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("tvx_pro\t"), std::string::npos) << listed.output;

    const Run backedUp = runCompanion("127.0.0.1\\SQLEXPRESS", sqlExpress, "backup");
    EXPECT_EQ(backedUp.status, 0) << backedUp.output;
    EXPECT_NE(backedUp.output.find("tvx_pro\tverify\tok"), std::string::npos) << backedUp.output;

    const Run missing = runCompanion("127.0.0.1\\NOSUCH", sqlExpress, "list");
    EXPECT_EQ(missing.status, 1) << missing.output;
    EXPECT_NE(missing.output.find("The instance NOSUCH was not found on 127.0.0.1"),
              std::string::npos)
        << missing.output;
}

} // namespace

int main(int argc, char** argv) {
    enterNetworkOfOurOwn();
    enterTmpOfOurOwn();
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
