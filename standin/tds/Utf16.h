#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace standin::tds {

// UTF-16LE bytes from a client as UTF-8. Unpaired surrogates become U+FFFD; an odd last
// byte is dropped.
std::string utf16leToUtf8(std::span<const std::uint8_t> bytes);

// Appends UTF-8 text as UTF-16LE, at most maxUnits code units (never splitting a surrogate
// pair); returns the number of units written. Invalid UTF-8 becomes U+FFFD.
std::size_t appendUtf16le(std::vector<std::uint8_t>& out, std::string_view utf8,
                          std::size_t maxUnits = std::numeric_limits<std::size_t>::max());

// The number of UTF-16 code units the UTF-8 text needs.
std::size_t utf16Length(std::string_view utf8);

} // namespace standin::tds
