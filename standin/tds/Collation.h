#pragma once

#include <array>
#include <cstdint>

namespace standin::tds {

// SQL_Latin1_General_CP1_CI_AS: LCID 0x0409, case-insensitive, accent-sensitive, sort id 52.
// Sent in the login response and with every character column.
inline constexpr std::array<std::uint8_t, 5> serverCollation = {0x09, 0x04, 0xD0, 0x00, 0x34};

} // namespace standin::tds
