#include "tds/TdsVersion.h"

namespace standin::tds {

TdsVersion negotiateVersion(std::uint32_t requested) {
    std::uint32_t major = requested >> 24;
    if (major >= 0x74)
        return TdsVersion::V7_4;
    if (major == 0x73)
        return TdsVersion::V7_3;
    if (major == 0x72)
        return TdsVersion::V7_2;
    return TdsVersion::V7_1;
}

} // namespace standin::tds
