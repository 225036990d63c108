// Round trips per second of `select 1` over one ODBC connection to the stand-in (FreeTDS,
// SQLExecDirectW, fetch, SQLMoreResults to the end) and over a minimal raw TDS client (one
// prebuilt packet out, the reply read to its last packet), against a bare loopback TCP echo
// that exchanges messages of the same sizes, and the ratios.
#include "RawTdsClient.h"
#include "StandinProcess.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sql.h>
#include <sqlext.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto measureFor = std::chrono::seconds(3);

// Calls step until the time is up; returns the rate per second.
template <typename Step> double ratePerSecond(Step step) {
    for (int k = 0; k < 200; ++k) // warm up
        step();
    long count = 0;
    auto started = Clock::now();
    while (Clock::now() - started < measureFor) {
        step();
        ++count;
    }
    return count / std::chrono::duration<double>(Clock::now() - started).count();
}

void check(SQLRETURN rc, const char* what) {
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA)
        throw std::runtime_error(std::string("ODBC call failed: ") + what);
}

double odbcRate(const testsupport::StandinProcess& server) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string text = server.odbcConnectionString();
    check(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr,
                           0, nullptr, SQL_DRIVER_NOPROMPT),
          "connect");
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::u16string sql = u"select 1";
    double rate = ratePerSecond([&] {
        check(SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(sql.data()), SQL_NTS), "exec");
        do {
            while (SQL_SUCCEEDED(SQLFetch(stmt))) {
                SQLINTEGER value = 0;
                SQLLEN indicator = 0;
                SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, &indicator);
                if (value != 1)
                    throw std::runtime_error("select 1 gave another value");
            }
        } while (SQLMoreResults(stmt) != SQL_NO_DATA);
        SQLFreeStmt(stmt, SQL_CLOSE);
    });
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return rate;
}

bool transfer(int fd, std::vector<char>& buffer, bool sending) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = sending ? ::send(fd, buffer.data() + done, buffer.size() - done, MSG_NOSIGNAL)
                            : ::recv(fd, buffer.data() + done, buffer.size() - done, 0);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A minimal TDS client on its own socket: each message goes out as one prebuilt packet and
// the reply is read until its end-of-message packet, looking only at packet headers and the
// final DONE's error bit. It measures the server's own cost without a driver's.
class MinimalTdsClient {
public:
    explicit MinimalTdsClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<std::uint16_t>(port));
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
            throw std::runtime_error("raw connect failed");
    }
    ~MinimalTdsClient() { ::close(fd_); }

    static std::vector<char> packet(std::uint8_t type, const std::vector<std::uint8_t>& body) {
        std::vector<char> bytes = {static_cast<char>(type),
                                   1,
                                   static_cast<char>((body.size() + 8) >> 8),
                                   static_cast<char>((body.size() + 8) & 0xFF),
                                   0,
                                   0,
                                   1,
                                   0};
        bytes.insert(bytes.end(), body.begin(), body.end());
        return bytes;
    }

    // Sends the packet and reads the reply; false when its last DONE carries the error bit.
    bool roundTrip(std::vector<char>& request) {
        if (!transfer(fd_, request, true))
            throw std::runtime_error("raw send failed");
        for (;;) {
            std::vector<char> header(8);
            if (!transfer(fd_, header, false))
                throw std::runtime_error("raw receive failed");
            std::size_t length =
                static_cast<std::uint8_t>(header[2]) << 8 | static_cast<std::uint8_t>(header[3]);
            body_.resize(length - 8);
            if (!transfer(fd_, body_, false))
                throw std::runtime_error("raw receive failed");
            if (header[1] & 0x01) // end of message: DONE is its last 13 bytes (7.2+)
                return body_.size() >= 13 && (body_[body_.size() - 12] & 0x02) == 0;
        }
    }

private:
    int fd_ = -1;
    std::vector<char> body_;
};

double rawRate(const testsupport::StandinProcess& server) {
    MinimalTdsClient client(server.port());
    auto prelogin = MinimalTdsClient::packet(0x12, tdstest::preloginPayload());
    tdstest::LoginOptions sa;
    sa.password = server.saPassword();
    auto login = MinimalTdsClient::packet(0x10, tdstest::login7Payload(sa));
    client.roundTrip(prelogin);
    if (!client.roundTrip(login))
        throw std::runtime_error("raw login failed");
    auto select = MinimalTdsClient::packet(0x01, tdstest::batchPayload("select 1"));
    return ratePerSecond([&] {
        if (!client.roundTrip(select))
            throw std::runtime_error("select 1 over raw TDS failed");
    });
}

// The sizes of the request and the reply of `select 1` as they travel, packet headers
// included, measured on the stand-in itself.
std::pair<std::size_t, std::size_t> messageSizes(const testsupport::StandinProcess& server) {
    tdstest::RawTdsClient raw(server.port());
    tdstest::LoginOptions sa;
    sa.password = server.saPassword();
    raw.login(sa);
    std::size_t request = 8 + tdstest::batchPayload("select 1").size();
    std::size_t reply = 0;
    for (const auto& packet : raw.batch("select 1").packets)
        reply += packet.length;
    return {request, reply};
}

double echoRate(std::size_t requestSize, std::size_t replySize) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where);
    ::listen(listener, 1);
    socklen_t length = sizeof where;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length);

    std::thread echo([&] {
        int peer = ::accept(listener, nullptr, nullptr);
        int on = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::vector<char> in(requestSize), out(replySize, 'r');
        while (transfer(peer, in, false) && transfer(peer, out, true)) {
        }
        ::close(peer);
    });
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(client, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
        throw std::runtime_error("echo connect failed");
    std::vector<char> request(requestSize, 'q'), reply(replySize);
    double rate = ratePerSecond([&] {
        if (!transfer(client, request, true) || !transfer(client, reply, false))
            throw std::runtime_error("echo failed");
    });
    ::close(client);
    echo.join();
    ::close(listener);
    return rate;
}

} // namespace

int main() {
    try {
        testsupport::StandinProcess server;
        auto [requestSize, replySize] = messageSizes(server);
        double standin = odbcRate(server);
        double raw = rawRate(server);
        double echo = echoRate(requestSize, replySize);
        std::printf("message sizes: request %zu bytes, reply %zu bytes\n", requestSize, replySize);
        std::printf("stand-in via ODBC, select 1:  %10.0f round trips/s\n", standin);
        std::printf("stand-in via raw TDS client:  %10.0f round trips/s\n", raw);
        std::printf("bare loopback TCP echo:       %10.0f round trips/s\n", echo);
        std::printf("ratio ODBC / echo:            %10.2f (target >= 0.50)\n", standin / echo);
        std::printf("ratio raw TDS / echo:         %10.2f (target >= 0.70)\n", raw / echo);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_roundtrip: %s\n", e.what());
        return 1;
    }
}
