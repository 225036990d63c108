#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace standin::tds {

// The fields of a LOGIN7 record that the server uses. Text is UTF-8.
struct Login7 {
    std::uint32_t tdsVersion = 0;
    std::uint32_t packetSize = 0;
    std::uint32_t clientPid = 0;
    std::uint8_t optionFlags1 = 0;
    std::uint8_t optionFlags2 = 0;
    std::uint8_t typeFlags = 0;
    std::uint8_t optionFlags3 = 0;
    std::string hostName;
    std::string userName;
    std::string password;
    std::string appName;
    std::string language; // empty: the server's default
    std::string database;
    std::size_t sspiLength = 0;
    std::string attachFile;  // a data file to attach as the database (7.1 and later)
    std::string newPassword; // the password to change to, with the change-password flag

    // Windows authentication: the integrated-security flag, or SSPI data with no user.
    bool wantsIntegratedSecurity() const;
    // Express's user instances: a server process of the login's own.
    bool wantsUserInstance() const;
    bool wantsPasswordChange() const;
};

// Decodes a LOGIN7 record, following its offsets (the fixed part is shorter before 7.2)
// and checking each against the record. Throws ProtocolError.
Login7 parseLogin7(std::span<const std::uint8_t> payload);

// The login password travels with each byte nibble-swapped and XORed with 0xA5;
// undoes that and returns the UTF-16LE bytes.
std::string deobfuscatePassword(std::span<const std::uint8_t> obfuscated);

} // namespace standin::tds
