#include "tds/Collation.h"

#include "common/CodePage.h"

namespace standin::tds {

namespace {

constexpr int kUtf8CodePage = 65001;

struct SortIdRange {
    int first;
    int last;
    int codePage;
};

// SQL collations: the sort ids of each code page.
constexpr SortIdRange kSortIds[] = {
    {30, 34, 437},    {40, 49, 850},    {51, 54, 1252},   {55, 61, 850},
    {80, 96, 1250},   {104, 108, 1251}, {112, 124, 1253}, {128, 130, 1254},
    {136, 138, 1255}, {144, 146, 1256}, {152, 160, 1257}, {183, 186, 1252},
};

struct LanguageCodePage {
    std::uint32_t language;
    int codePage;
};

// Windows collations: the ANSI code page of the locale's primary language.
constexpr LanguageCodePage kLanguages[] = {
    {0x11, 932},  {0x12, 949},  {0x1E, 874},  {0x2A, 1258}, {0x05, 1250}, {0x0E, 1250},
    {0x15, 1250}, {0x18, 1250}, {0x1A, 1250}, {0x1B, 1250}, {0x1C, 1250}, {0x24, 1250},
    {0x02, 1251}, {0x19, 1251}, {0x22, 1251}, {0x23, 1251}, {0x2F, 1251}, {0x3F, 1251},
    {0x40, 1251}, {0x44, 1251}, {0x50, 1251}, {0x08, 1253}, {0x1F, 1254}, {0x2C, 1254},
    {0x0D, 1255}, {0x01, 1256}, {0x20, 1256}, {0x29, 1256}, {0x25, 1257}, {0x26, 1257},
    {0x27, 1257},
};

int languageCodePage(std::uint32_t lcid) {
    const std::uint32_t language = lcid & 0x3FF;
    const std::uint32_t region = lcid >> 10;
    if (language == 0x04) // Chinese: simplified in the PRC and Singapore, traditional elsewhere
        return region == 0x02 || region == 0x04 ? 936 : 950;
    if (language == 0x1A && region == 0x03) // Serbian in Cyrillic letters
        return 1251;
    for (const LanguageCodePage& entry : kLanguages)
        if (entry.language == language)
            return entry.codePage;
    return serverCodePage();
}

} // namespace

int collationCodePage(std::span<const std::uint8_t, 5> collation) {
    const std::uint32_t info = static_cast<std::uint32_t>(collation[0]) |
                               static_cast<std::uint32_t>(collation[1]) << 8 |
                               static_cast<std::uint32_t>(collation[2]) << 16 |
                               static_cast<std::uint32_t>(collation[3]) << 24;
    const int sortId = collation[4];
    if (info & 0x04000000) // the UTF-8 flag, after ignore case/accent/kana/width and binary
        return kUtf8CodePage;
    for (const SortIdRange& range : kSortIds)
        if (sortId >= range.first && sortId <= range.last)
            return range.codePage;
    return languageCodePage(info & 0xFFFFF);
}

} // namespace standin::tds
