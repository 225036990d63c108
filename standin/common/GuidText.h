#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace standin {

// A uniqueidentifier is held as SQL Server shows it: "6F9619FF-8B86-D011-B42D-00C04FC964FF",
// 36 characters in upper case.
constexpr std::size_t kGuidTextLength = 36;

// The canonical text of a GUID written with or without braces, in either case; nothing when
// the text is no GUID. As in SQL Server, characters beyond the GUID are ignored.
std::optional<std::string> parseGuidText(std::string_view text);

// A new random (version 4) GUID's canonical text, as NEWID() gives it.
std::string randomGuidText();

// The 16 bytes SQL Server stores and sends: the first three groups little-endian, the last two
// as written. The text must be canonical.
std::array<std::uint8_t, 16> guidBytes(std::string_view canonical);
std::string guidTextOfBytes(std::span<const std::uint8_t, 16> bytes);

// SQL Server's order of uniqueidentifiers, which is not the order of their texts: the last
// six bytes weigh most, then bytes 8-9, 6-7, 4-5 and 0-3, each group from its first byte.
int compareGuids(std::string_view a, std::string_view b);

} // namespace standin
