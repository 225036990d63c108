// Encryption as FreeTDS's settings meet it: login-only, whole, forced; the shop's certificate
// checked by its CA and name; the password on the wire; an old server that speaks TLS 1.0.
#include "OdbcTestClient.h"
#include "StandinProcess.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::OdbcTestClient;
using testsupport::StandinProcess;

std::filesystem::path freshFolder(const std::string& name) {
    auto folder = std::filesystem::temp_directory_path() /
                  ("standin-tls-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

std::string fileText(const std::filesystem::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// A shop's own CA and a server certificate it issued for "localhost" alone; and a CA of
// somebody else's, which issued nothing here.
struct TestCa {
    std::filesystem::path folder = freshFolder("ca");
    std::filesystem::path ca = folder / "ca.pem";
    std::filesystem::path otherCa = folder / "other-ca.pem";
    std::filesystem::path certificate = folder / "server.pem";
    std::filesystem::path key = folder / "server.key";

    TestCa() {
        const std::string in = "cd " + folder.string() + " && ";
        const std::string newKey = "openssl req -newkey rsa:2048 -nodes -days 2 ";
        run(in + newKey + "-x509 -keyout ca.key -out ca.pem -subj '/CN=Test Shop CA'");
        run(in + newKey + "-x509 -keyout other-ca.key -out other-ca.pem -subj '/CN=Other CA'");
        run(in + newKey + "-keyout server.key -out server.csr -subj /CN=localhost");
        std::ofstream(folder / "names.cnf") << "subjectAltName=DNS:localhost\n";
        run(in + "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                 "-days 2 -extfile names.cnf -out server.pem");
    }
    ~TestCa() { std::filesystem::remove_all(folder); }
};

// A freetds.conf of the test's own, naming the server "standin" at the host given, with the
// TLS settings given; FreeTDS reads it at each connection through FREETDSCONF. It reads no
// TLS setting for a server given by address and port, hence the name.
class FreeTdsConf {
public:
    FreeTdsConf(const StandinProcess& server, const std::string& settings,
                const std::string& host = "127.0.0.1")
        : server_(server), path_(freshFolder("conf") / "freetds.conf") {
        std::ofstream(path_) << "[standin]\n\thost = " << host
                             << "\n\tport = " << server.port() << "\n\ttds version = 7.4\n\t"
                             << settings << "\n";
        ::setenv("FREETDSCONF", path_.c_str(), 1);
    }
    ~FreeTdsConf() {
        ::unsetenv("FREETDSCONF");
        std::filesystem::remove_all(path_.parent_path());
    }
    std::string connectionString(const std::string& encryption) const {
        return "DRIVER={FreeTDS};SERVERNAME=standin;UID=sa;PWD={" + server_.saPassword() + "};" +
               (encryption.empty() ? "" : "Encryption=" + encryption + ";");
    }

private:
    const StandinProcess& server_;
    std::filesystem::path path_;
};

// The session's encrypt_option, or "refused" when the login fails.
std::string encryptOption(const std::string& connectionString) {
    try {
        OdbcTestClient client(connectionString);
        return client.scalar(
            "select encrypt_option from sys.dm_exec_connections where session_id = @@SPID");
    } catch (const testsupport::OdbcError&) {
        return "refused";
    }
}

TEST(Encryption, FreeTdsSettingsGetWhatSqlServerGivesThem) {
    StandinProcess open;
    StandinProcess forcing({}, {}, {"--force-encryption"});
    struct Case {
        const StandinProcess& server;
        const char* encryption;
        const char* expected;
    } cases[] = {
        // "off" says it cannot encrypt: plain TDS, or refused by a server that forces.
        {open, "off", "FALSE"},
        {forcing, "off", "refused"},
        // "request" asks for nothing more than the login: encrypted alone, then clear.
        {open, "request", "FALSE"},
        {forcing, "request", "TRUE"},
        {open, "require", "TRUE"},
        {forcing, "require", "TRUE"},
    };
    for (const Case& c : cases) {
        FreeTdsConf conf(c.server, "");
        EXPECT_EQ(encryptOption(conf.connectionString(c.encryption)), c.expected)
            << c.encryption << (&c.server == &forcing ? " against a forcing server" : "");
    }
}

TEST(Encryption, ShopCertificateIsCheckedByItsCaAndName) {
    TestCa ca;
    StandinProcess server({}, {}, {"--certificate", ca.certificate, "--key", ca.key});
    struct Case {
        const char* name;
        std::string settings;
        const char* host;
        const char* expected;
    } cases[] = {
        {"its CA, its name", "ca file = " + ca.ca.string(), "localhost", "TRUE"},
        {"another CA", "ca file = " + ca.otherCa.string(), "localhost", "refused"},
        {"a name it was not issued for", "ca file = " + ca.ca.string(), "127.0.0.1", "refused"},
        {"the name left unchecked",
         "ca file = " + ca.ca.string() + "\n\tcheck certificate hostname = no", "127.0.0.1",
         "TRUE"},
    };
    for (const Case& c : cases) {
        FreeTdsConf conf(server, c.settings, c.host);
        EXPECT_EQ(encryptOption(conf.connectionString("require")), c.expected) << c.name;
    }
}

TEST(Encryption, SelfSignedCertificateIsMadeOnceAndKeptPrivate) {
    const auto folder = freshFolder("own");
    std::string first;
    {
        StandinProcess server(folder);
        struct stat key{};
        ASSERT_EQ(::stat((folder / "server-key.pem").c_str(), &key), 0);
        EXPECT_EQ(key.st_mode & 0777, 0600u);
        first = fileText(folder / "server-certificate.pem");
        ASSERT_NE(first.find("BEGIN CERTIFICATE"), std::string::npos);
        // A client given this certificate to trust checks the name it connects by.
        FreeTdsConf conf(server, "ca file = " + (folder / "server-certificate.pem").string(),
                         "localhost");
        EXPECT_EQ(encryptOption(conf.connectionString("require")), "TRUE");
    }
    StandinProcess again(folder);
    EXPECT_EQ(fileText(folder / "server-certificate.pem"), first);
    std::filesystem::remove_all(folder);
}

// Copies bytes between a client and the server on loopback, keeping all it saw both ways.
class RecordingRelay {
public:
    explicit RecordingRelay(int serverPort) : serverPort_(serverPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            ::listen(listener_, 4) != 0)
            throw std::runtime_error("relay cannot listen");
        socklen_t length = sizeof where;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length);
        port_ = ntohs(where.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RecordingRelay() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    std::string recorded() {
        std::lock_guard lock(mutex_);
        return recorded_;
    }

private:
    void serve() {
        while (!stop_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
            where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(server, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0)
                copyBothWays(client, server);
            ::close(server);
            ::close(client);
        }
    }
    void copyBothWays(int client, int server) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[16384];
        while (!stop_ && ::poll(fds, 2, 100) >= 0) {
            for (int side = 0; side < 2; ++side) {
                if (fds[side].revents == 0)
                    continue;
                const ssize_t n = ::read(fds[side].fd, buffer, sizeof buffer);
                if (n <= 0 || ::write(fds[1 - side].fd, buffer, static_cast<size_t>(n)) != n)
                    return;
                std::lock_guard lock(mutex_);
                recorded_.append(buffer, static_cast<size_t>(n));
            }
        }
    }

    int serverPort_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::string recorded_;
};

std::string utf16(const std::string& ascii) {
    std::string text;
    for (char c : ascii)
        text += {c, '\0'};
    return text;
}

// LOGIN7's password: each byte of the UTF-16LE text nibble-swapped, then XORed with 0xA5.
std::string scrambled(const std::string& ascii) {
    std::string text = utf16(ascii);
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        c = static_cast<char>(((byte << 4 | byte >> 4) & 0xFF) ^ 0xA5);
    }
    return text;
}

TEST(Encryption, PasswordStaysOffTheWireUnderFreeTdsDefaults) {
    StandinProcess server;
    const std::string password = server.saPassword();
    for (const char* encryption : {"", "off"}) {
        RecordingRelay relay(server.port());
        {
            OdbcTestClient client("DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" +
                                  std::to_string(relay.port()) + ";TDS_Version=7.4;UID=sa;PWD={" +
                                  password + "};" +
                                  (*encryption ? std::string("Encryption=off;") : ""));
            EXPECT_EQ(client.scalar("select 1"), "1");
        }
        const std::string wire = relay.recorded();
        EXPECT_EQ(wire.find(utf16(password)), std::string::npos) << encryption;
        // With TLS declined the login shows the password in its scrambled form: the check
        // above would see the password had it not been encrypted.
        EXPECT_EQ(wire.find(scrambled(password)) != std::string::npos, *encryption != '\0')
            << (*encryption ? "Encryption=off" : "defaults");
    }
}

// An old release never updated to TLS 1.2. Debian 12's FreeTDS (1.3.17 over GnuTLS) offers
// TLS 1.0 unless freetds.conf says "enable tls v1 = no"; its "openssl ciphers" does not
// reach GnuTLS.
TEST(Encryption, TlsOneZeroServerTakesFreeTdsAllowingTlsOneZero) {
    StandinProcess server({}, {}, {"--tls-versions", "1.0"});
    struct Case {
        const char* settings;
        const char* expected;
    } cases[] = {
        {"enable tls v1 = yes", "TRUE"},
        {"enable tls v1 = no", "refused"},
    };
    for (const Case& c : cases) {
        FreeTdsConf conf(server, c.settings);
        EXPECT_EQ(encryptOption(conf.connectionString("require")), c.expected) << c.settings;
    }
}

} // namespace
