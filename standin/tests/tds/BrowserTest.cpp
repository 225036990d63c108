// The SQL Server Browser of a stand-in started as a named instance: its answers over UDP to
// the resolution protocol's requests, and the names the instance gives itself.
#include "OdbcTestClient.h"
#include "StandinProcess.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using testsupport::OdbcTestClient;
using testsupport::StandinProcess;

std::string machineName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int value : values)
        text += char(value);
    return text;
}

// Sends one request to the Browser and returns the datagram that came back, if one came
// within the time.
std::optional<std::string> ask(const std::string& request, int port,
                               const char* address = "127.0.0.1", int waitMs = 500) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    inet_pton(AF_INET, address, &to.sin_addr);
    sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::optional<std::string> answer;
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, waitMs) > 0) {
        char buffer[2048];
        const ssize_t size = recv(fd, buffer, sizeof buffer, 0);
        if (size >= 0)
            answer = std::string(buffer, std::size_t(size));
    }
    close(fd);
    return answer;
}

class BrowserTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new StandinProcess({}, {}, {"--instance", "SQLEXPRESS", "--browser-port", "0"});
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // What the Browser says of the instance, after the response type and length.
    static std::string instanceText() {
        return "ServerName;" + machineName() +
               ";InstanceName;SQLEXPRESS;IsClustered;No;Version;15.0.2000.5;tcp;" +
               std::to_string(server_->port()) + ";;";
    }

    static inline StandinProcess* server_ = nullptr;
};

TEST_F(BrowserTest, AnswersForItsInstanceByNameInAnyCaseAndForTheListOfInstances) {
    ASSERT_NE(server_->browserPort(), 0) << "no Browser line at start";
    const std::string text = instanceText();
    const std::string expected =
        bytes({0x05, int(text.size() & 0xff), int(text.size() >> 8)}) + text;
    const struct {
        const char* what;
        std::string request;
    } requests[] = {
        {"by name", bytes({0x04}) + "SQLEXPRESS" + bytes({0})},
        {"by name in lower case", bytes({0x04}) + "sqlexpress" + bytes({0})},
        {"by name without the closing NUL", bytes({0x04}) + "SqlExpress"},
        {"every instance of the machine", bytes({0x03})},
        {"every instance, broadcast", bytes({0x02})},
    };
    for (const auto& request : requests)
        EXPECT_EQ(ask(request.request, server_->browserPort()), expected) << request.what;
}

TEST_F(BrowserTest, StaysSilentForWhatItDoesNotHaveAndGoesOnAnswering) {
    const struct {
        const char* what;
        std::string request;
    } requests[] = {
        {"another instance", bytes({0x04}) + "NOSUCH" + bytes({0})},
        {"a name longer than 32 bytes", bytes({0x04}) + std::string(33, 'S') + bytes({0})},
        {"an empty name", bytes({0x04, 0})},
        {"the administrator connection", bytes({0x0f, 0x01}) + "SQLEXPRESS" + bytes({0})},
        {"a response sent to it", bytes({0x05, 0x00, 0x00})},
        {"nothing", ""},
    };
    for (const auto& request : requests)
        EXPECT_EQ(ask(request.request, server_->browserPort()), std::nullopt) << request.what;
    EXPECT_NE(ask(bytes({0x04}) + "SQLEXPRESS" + bytes({0}), server_->browserPort()), std::nullopt);
}

TEST_F(BrowserTest, ListensOnlyOnTheServersAddress) {
    // 127.0.0.2 is this machine too, but not the address the stand-in was given.
    EXPECT_EQ(ask(bytes({0x03}), server_->browserPort(), "127.0.0.2"), std::nullopt);
    EXPECT_NE(ask(bytes({0x03}), server_->browserPort(), "127.0.0.1"), std::nullopt);
}

TEST_F(BrowserTest, TheInstanceNamesItselfAsSqlServerDoes) {
    OdbcTestClient named(server_->odbcConnectionString());
    EXPECT_EQ(named.query("select @@SERVERNAME, convert(nvarchar(128), "
                          "SERVERPROPERTY('ServerName')), convert(nvarchar(128), "
                          "SERVERPROPERTY('InstanceName')), convert(nvarchar(128), "
                          "SERVERPROPERTY('MachineName'))"),
              (std::vector<std::vector<testsupport::Cell>>{{machineName() + "\\SQLEXPRESS",
                                                            machineName() + "\\SQLEXPRESS",
                                                            "SQLEXPRESS", machineName()}}));
    StandinProcess defaultInstance;
    EXPECT_EQ(defaultInstance.browserPort(), 0) << "a default instance has no Browser";
    OdbcTestClient unnamed(defaultInstance.odbcConnectionString());
    EXPECT_EQ(unnamed.query("select @@SERVERNAME, SERVERPROPERTY('InstanceName')"),
              (std::vector<std::vector<testsupport::Cell>>{{machineName(), std::nullopt}}));
}

} // namespace
