#include "tds/Utf16.h"

#include "common/Utf8.h"

namespace standin::tds {

namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one code point at position i of UTF-8 text and advances i past it.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;
    int extra = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (extra < 0 || lead >= 0xF5)
        return replacement;
    char32_t code = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return replacement;
        code = (code << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
        return replacement;
    return code;
}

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
        char32_t code = nextCodePoint(utf8, i);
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
        units += nextCodePoint(utf8, i) >= 0x10000 ? 2 : 1;
    return units;
}

} // namespace standin::tds
