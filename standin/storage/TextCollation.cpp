#include "storage/TextCollation.h"

#include <sqlite3.h>

namespace standin::storage {

char32_t nextCodePoint(std::string_view text, size_t& at) {
    auto first = static_cast<unsigned char>(text[at]);
    int extra = first < 0x80             ? 0
                : (first & 0xE0) == 0xC0 ? 1
                : (first & 0xF0) == 0xE0 ? 2
                : (first & 0xF8) == 0xF0 ? 3
                                         : -1;
    if (extra < 0 || at + static_cast<size_t>(extra) >= text.size()) {
        ++at;
        return first;
    }
    char32_t codePoint = extra == 0 ? first : first & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return first;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    at += 1 + static_cast<size_t>(extra);
    return codePoint;
}

namespace {
size_t utf16Units(char32_t codePoint) {
    return codePoint >= 0x10000 ? 2 : 1;
}
} // namespace

size_t utf16Length(std::string_view text) {
    size_t units = 0;
    for (size_t at = 0; at < text.size();)
        units += utf16Units(nextCodePoint(text, at));
    return units;
}

size_t utf16Prefix(std::string_view text, size_t units) {
    size_t at = 0;
    while (at < text.size()) {
        size_t next = at;
        size_t needed = utf16Units(nextCodePoint(text, next));
        if (needed > units)
            break;
        units -= needed;
        at = next;
    }
    return at;
}

char32_t foldCase(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c < 0x80)
        return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 32; // Latin-1 capitals
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x17F) {
        // Latin Extended-A pairs capital/small; the block shifts parity at U+0139..U+0148
        // and U+0179..U+017E.
        bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        bool isCapital = oddCapitals ? (c % 2 == 1) : (c % 2 == 0);
        return isCapital ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 32; // Greek
    if (c >= 0x410 && c <= 0x42F)
        return c + 32; // Cyrillic
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    if (c >= 0xFF21 && c <= 0xFF3A)
        return c + 32; // full-width Latin
    return c;
}

std::string foldCase(std::string_view text) {
    std::string folded;
    folded.reserve(text.size());
    for (size_t at = 0; at < text.size();)
        appendUtf8(folded, foldCase(nextCodePoint(text, at)));
    return folded;
}

namespace {

char32_t upperCase(char32_t c) {
    if (c >= 'a' && c <= 'z')
        return c - 32;
    if (c < 0x80)
        return c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 32;
    if (c >= 0x100 && c <= 0x17F && foldCase(c) == c && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x17F) {
        char32_t capital = c - 1;
        return foldCase(capital) == c ? capital : c;
    }
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2)
        return c - 32;
    if (c >= 0x430 && c <= 0x44F)
        return c - 32;
    if (c >= 0x450 && c <= 0x45F)
        return c - 80;
    if (c >= 0xFF41 && c <= 0xFF5A)
        return c - 32;
    return c;
}

} // namespace

std::string toUpper(std::string_view text) {
    std::string result;
    for (size_t at = 0; at < text.size();)
        appendUtf8(result, upperCase(nextCodePoint(text, at)));
    return result;
}

std::string toLower(std::string_view text) {
    return foldCase(text);
}

int compareText(std::string_view a, std::string_view b) {
    auto trimmed = [](std::string_view text) {
        size_t end = text.find_last_not_of(' ');
        return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
    };
    a = trimmed(a);
    b = trimmed(b);
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t x = foldCase(nextCodePoint(a, i));
        char32_t y = foldCase(nextCodePoint(b, j));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

namespace {

int collate(void*, int sizeA, const void* a, int sizeB, const void* b) {
    return compareText(std::string_view(static_cast<const char*>(a), static_cast<size_t>(sizeA)),
                       std::string_view(static_cast<const char*>(b), static_cast<size_t>(sizeB)));
}

} // namespace

void registerCollation(sqlite3* db) {
    sqlite3_create_collation(db, kCollationName, SQLITE_UTF8, nullptr, collate);
}

} // namespace standin::storage
