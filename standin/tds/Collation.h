#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace standin::tds {

// SQL_Latin1_General_CP1_CI_AS: LCID 0x0409, case-insensitive, accent-sensitive, sort id 52.
// Sent in the login response and with every character column.
inline constexpr std::array<std::uint8_t, 5> serverCollation = {0x09, 0x04, 0xD0, 0x00, 0x34};

// The code page in which char, varchar and text bytes of the 5-byte collation travel: a SQL
// collation's is told by its sort id, a Windows collation's by its locale, a UTF-8 collation's
// is 65001. What it does not tell reads as the server's code page.
int collationCodePage(std::span<const std::uint8_t, 5> collation);

} // namespace standin::tds
