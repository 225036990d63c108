#pragma once

#include <cstdint>

namespace standin::tds {

// The server release that PRELOGIN and LOGINACK report; matches what @@VERSION says.
inline constexpr std::uint8_t productMajor = 15;
inline constexpr std::uint8_t productMinor = 0;
inline constexpr std::uint16_t productBuild = 2000;

} // namespace standin::tds
