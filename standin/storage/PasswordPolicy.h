#pragma once

#include <string_view>

namespace standin::storage {

// SQL Server's rule for the sa password: at least 8 characters, drawn from at least three
// of upper case letters, lower case letters, digits and symbols (anything else).
bool isStrongSaPassword(std::string_view password);

// What the rule asks, for the message that refuses a weak password.
inline constexpr const char* kSaPasswordRule =
    "at least 8 characters, from three of: upper case letters, lower case letters, digits, "
    "symbols";

} // namespace standin::storage
