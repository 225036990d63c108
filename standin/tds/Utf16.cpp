#include "tds/Utf16.h"

#include "common/Utf8.h"

namespace standin::tds {

namespace {

constexpr char32_t replacement = 0xFFFD;

void appendUnit(std::vector<std::uint8_t>& out, char32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

} // namespace

std::string utf16leToUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() / 2);
    std::size_t units = bytes.size() / 2;
    auto unitAt = [&](std::size_t k) -> char32_t {
        return bytes[2 * k] | bytes[2 * k + 1] << 8;
    };
    for (std::size_t k = 0; k < units; ++k) {
        char32_t unit = unitAt(k);
        if (unit >= 0xD800 && unit < 0xDC00 && k + 1 < units && unitAt(k + 1) >= 0xDC00 &&
            unitAt(k + 1) < 0xE000) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(++k) - 0xDC00));
        } else if (unit >= 0xD800 && unit < 0xE000) {
            appendUtf8(out, replacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::size_t appendUtf16le(std::vector<std::uint8_t>& out, std::string_view utf8,
                          std::size_t maxUnits) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t code = nextUtf8CodePoint(utf8, i);
        std::size_t needed = code >= 0x10000 ? 2 : 1;
        if (units + needed > maxUnits)
            break;
        if (code >= 0x10000) {
            appendUnit(out, 0xD800 + ((code - 0x10000) >> 10));
            appendUnit(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            appendUnit(out, code);
        }
        units += needed;
    }
    return units;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();)
        units += nextUtf8CodePoint(utf8, i) >= 0x10000 ? 2 : 1;
    return units;
}

} // namespace standin::tds
