#pragma once

#include "engine/interface/ServerKind.h"
#include "server/TlsSettings.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace standin::server {

struct Options {
    std::string address = "127.0.0.1";
    int port = 1433;
    std::filesystem::path dataDir;
    // A named instance's name; empty for the default instance, which has no Browser.
    std::string instance;
    // The UDP port of a named instance's SQL Server Browser.
    int browserPort = 1434;
    // The server a shop runs: platform, release, edition, collation, drives and shares.
    ServerKind kind;
    // Encryption: forced or not, the certificate and the TLS versions.
    TlsSettings tls;
    // Tests only: how long the long-running maintenance statements wait before they start,
    // so that a client's patience can be tried without a large database. Settable on the
    // command line alone.
    std::chrono::milliseconds testMaintenanceDelay{0};
    // Tests only: the least time those statements spread their work over, evenly by how far
    // they have got, so that a client can watch their progress on a small database.
    std::chrono::milliseconds testMaintenancePace{0};
    // Tests only: the size in MB at which an Express database stops growing, so that a test
    // reaches the licensed limit with a few MB; 0 for the limit itself.
    int testExpressLimitMb = 0;
    bool help = false;
};

// Parses the command line; throws std::invalid_argument with a one-line reason.
Options parseOptions(int argc, char** argv);

std::string usageText();

} // namespace standin::server
