#pragma once

#include <string>
#include <string_view>

namespace standin::storage {

// A login's password as it is stored: a random salt and PBKDF2-HMAC-SHA256 over it.
// The clear text is never kept.
struct PasswordHash {
    std::string salt; // raw bytes
    std::string hash; // raw bytes
    int iterations = 0;

    static PasswordHash create(std::string_view password);
    // Compares in constant time.
    bool matches(std::string_view password) const;
};

} // namespace standin::storage
