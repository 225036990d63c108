#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

// The server's default collation, which its databases take: its name, the code page in which
// char, varchar and text hold their characters (lengths count its bytes), and the five bytes
// the protocol sends it as.
struct ServerCollation {
    std::string name;
    int codePage = 0;
    std::array<std::uint8_t, 5> wire{};
};

// The collations the stand-in can play, by name; empty for another.
std::optional<ServerCollation> collationNamed(std::string_view name);

// The one the server plays: SQL_Latin1_General_CP1_CI_AS until set. It is set once at start,
// before any session runs.
const ServerCollation& serverCollation();
// Throws std::invalid_argument for a collation the stand-in cannot play.
void setServerCollation(std::string_view name);

} // namespace standin
