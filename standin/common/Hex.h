#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace standin {

// Bytes as lower-case hex digits, two per byte.
std::string toHex(std::string_view bytes);
// The bytes of an even number of hex digits (either case); nothing when it is not one.
std::optional<std::string> fromHex(std::string_view hex);

} // namespace standin
