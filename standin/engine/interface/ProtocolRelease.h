#pragma once

#include <cstdint>

namespace standin {

// The release the server plays as the protocol tells it: the highest TDS version it speaks
// (LOGINACK's, when the client asks for as much or more) and the program version PRELOGIN
// and LOGINACK carry.
struct ProtocolRelease {
    std::uint32_t tdsVersion = 0x74000004;
    std::uint8_t major = 15;
    std::uint8_t minor = 0;
    std::uint16_t build = 2000;
};

} // namespace standin
