#include "engine/maintenance/BackupSetFacts.h"

#include "engine/values/ValueConversion.h"

#include <chrono>
#include <cstdio>

namespace standin::maintenance {

std::string setPartGuid(std::uint64_t setId, std::int64_t part) {
    std::uint64_t low = setId ^ (0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(part));
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX",
                  static_cast<unsigned>(setId >> 32), static_cast<unsigned>(setId >> 16 & 0xFFFF),
                  static_cast<unsigned>(setId & 0xFFFF), static_cast<unsigned>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return text;
}

std::string backupTimeText(std::uint64_t milliseconds) {
    return engine::dateTimeText(std::chrono::system_clock::time_point(
        std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds))));
}

} // namespace standin::maintenance
