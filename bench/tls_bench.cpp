// What TLS costs: the time of a login in clear, with the login alone encrypted and with the
// whole connection encrypted, and the rows per second of a large SELECT in clear and inside
// TLS, through FreeTDS ODBC against the stand-in on loopback.
#include "OdbcTestClient.h"
#include "StandinProcess.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::OdbcTestClient;

constexpr int logins = 40;
constexpr int doublings = 17; // 131072 rows

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string connectionString(const testsupport::StandinProcess& server, const char* encryption) {
    return server.odbcConnectionString() + "Encryption=" + encryption + ";";
}

double millisecondsPerLogin(const testsupport::StandinProcess& server, const char* encryption) {
    OdbcTestClient warmUp(connectionString(server, encryption));
    const auto started = Clock::now();
    for (int k = 0; k < logins; ++k)
        OdbcTestClient client(connectionString(server, encryption));
    return seconds(started) * 1000 / logins;
}

double rowsPerSecond(const testsupport::StandinProcess& server, const char* encryption) {
    OdbcTestClient client(connectionString(server, encryption));
    client.query("SELECT COUNT(*) FROM big"); // warm up
    const auto started = Clock::now();
    const auto rows = client.query("SELECT id, note FROM big");
    return static_cast<double>(rows.size()) / seconds(started);
}

void fillBigTable(const testsupport::StandinProcess& server) {
    OdbcTestClient client(connectionString(server, "off"));
    client.exec("CREATE TABLE big (id int, note nvarchar(60));"
                "INSERT INTO big VALUES (1, REPLICATE(N'x', 60))");
    for (int k = 0; k < doublings; ++k)
        client.exec("INSERT INTO big SELECT id + (SELECT COUNT(*) FROM big), note FROM big");
}

} // namespace

int main() {
    testsupport::StandinProcess server;
    std::printf("login, ms each (mean of %d):\n", logins);
    const char* settings[] = {"off", "request", "require"};
    double each[3];
    for (int k = 0; k < 3; ++k)
        each[k] = millisecondsPerLogin(server, settings[k]);
    for (int k = 0; k < 3; ++k)
        std::printf("  Encryption=%-8s %7.2f ms  (%+.2f ms against clear)\n", settings[k],
                    each[k], each[k] - each[0]);
    fillBigTable(server);
    const double clearRate = rowsPerSecond(server, "off");
    const double tlsRate = rowsPerSecond(server, "require");
    std::printf("SELECT of %d rows (int, nvarchar(60)):\n", 1 << doublings);
    std::printf("  clear           %10.0f rows/s\n", clearRate);
    std::printf("  whole TLS       %10.0f rows/s  (%.1f%% of clear)\n", tlsRate,
                100 * tlsRate / clearRate);
    return 0;
}
