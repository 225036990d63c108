#pragma once

#include <cstdint>

namespace standin::tds {

// The protocol versions the server speaks, as LOGIN7 and LOGINACK spell them. Clients check
// the reply against exactly these values.
enum class TdsVersion : std::uint32_t {
    V7_1 = 0x71000001,
    V7_2 = 0x72090002,
    V7_3 = 0x730B0003,
    V7_4 = 0x74000004,
};

// The highest version not above what the client asked for (7.1 for anything older).
TdsVersion negotiateVersion(std::uint32_t requested);

// From 7.2 on: 8-byte DONE row counts, 4-byte message line numbers and UserTypes, and
// ALL_HEADERS in front of batch, RPC and transaction-manager requests.
inline bool hasWideFields(TdsVersion version) {
    return version >= TdsVersion::V7_2;
}

} // namespace standin::tds
