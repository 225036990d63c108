#pragma once

#include <cstdint>

namespace standin::tds {

// The protocol versions the server speaks, as LOGIN7 and LOGINACK spell them, in the order
// of their numbers. Clients check the reply against exactly these values.
enum class TdsVersion : std::uint32_t {
    V7_1 = 0x71000001,
    V7_2 = 0x72090002,  // SQL Server 2005
    V7_3A = 0x730A0003, // 2008: the date and time types
    V7_3B = 0x730B0003, // 2008 R2: NBCROW and sparse column sets besides
    V7_4 = 0x74000004,  // 2012 on
};

// The version of a session: the highest the client asked for (7.1 for anything older), no
// higher than the release the server plays speaks (`highest`, a LOGINACK value).
TdsVersion negotiateVersion(std::uint32_t requested, std::uint32_t highest);

// From 7.2 on: 8-byte DONE row counts, 4-byte message line numbers and UserTypes, and
// ALL_HEADERS in front of batch, RPC and transaction-manager requests.
inline bool hasWideFields(TdsVersion version) {
    return version >= TdsVersion::V7_2;
}

// From 7.3 on: date, time, datetime2 and datetimeoffset as themselves.
inline bool hasDateTypes(TdsVersion version) {
    return version >= TdsVersion::V7_3A;
}

} // namespace standin::tds
