#include "common/ServerCollation.h"

#include <stdexcept>

namespace standin {

namespace {

// LCID, then the flags (case-insensitive, kana- and width-insensitive), the version, and
// the sort id: a SQL collation has its own, a Windows collation 0.
const ServerCollation kPlayable[] = {
    {"SQL_Latin1_General_CP1_CI_AS", 1252, {0x09, 0x04, 0xD0, 0x00, 0x34}},
    {"Chinese_PRC_CI_AS", 936, {0x04, 0x08, 0xD0, 0x00, 0x00}},
};

ServerCollation& current() {
    static ServerCollation collation = kPlayable[0];
    return collation;
}

} // namespace

std::optional<ServerCollation> collationNamed(std::string_view name) {
    for (const ServerCollation& collation : kPlayable)
        if (collation.name == name)
            return collation;
    return std::nullopt;
}

const ServerCollation& serverCollation() {
    return current();
}

void setServerCollation(std::string_view name) {
    const std::optional<ServerCollation> collation = collationNamed(name);
    if (!collation)
        throw std::invalid_argument("unsupported collation '" + std::string(name) + "'");
    current() = *collation;
}

} // namespace standin
