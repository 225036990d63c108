#include "tds/TdsVersion.h"

#include <algorithm>

namespace standin::tds {

namespace {

// What a LOGIN7 version stands for: its major byte and, for 7.3, its minor one.
TdsVersion knownVersion(std::uint32_t version) {
    const std::uint32_t major = version >> 24;
    if (major >= 0x74)
        return TdsVersion::V7_4;
    if (major == 0x73)
        return ((version >> 16) & 0xFF) >= 0x0B ? TdsVersion::V7_3B : TdsVersion::V7_3A;
    if (major == 0x72)
        return TdsVersion::V7_2;
    return TdsVersion::V7_1;
}

} // namespace

TdsVersion negotiateVersion(std::uint32_t requested, std::uint32_t highest) {
    return std::min(knownVersion(requested), knownVersion(highest));
}

} // namespace standin::tds
