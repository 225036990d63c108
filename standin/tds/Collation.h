#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace standin::tds {

// The code page in which char, varchar and text bytes of the 5-byte collation travel: a SQL
// collation's is told by its sort id, a Windows collation's by its locale, a UTF-8 collation's
// is 65001. What it does not tell reads as the server's code page.
int collationCodePage(std::span<const std::uint8_t, 5> collation);

} // namespace standin::tds
