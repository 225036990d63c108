#pragma once

#include <filesystem>
#include <set>
#include <string_view>

namespace standin::server {

// The TLS protocol versions a server can be told to speak.
enum class TlsVersion { V1_0, V1_1, V1_2, V1_3 };

// How the server encrypts its connections, as given on the command line.
struct TlsSettings {
    // Every connection encrypted whole; a client that cannot encrypt is refused.
    bool forceEncryption = false;
    // One issued by the shop's own CA; both empty: the data folder's self-signed one.
    std::filesystem::path certificateFile;
    std::filesystem::path keyFile;
    // Only these; empty: what OpenSSL allows by default (1.2 and 1.3).
    std::set<TlsVersion> versions;
};

// "1.0", "1.2,1.3": throws std::invalid_argument naming what it cannot read.
std::set<TlsVersion> parseTlsVersions(std::string_view list);

} // namespace standin::server
