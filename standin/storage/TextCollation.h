#pragma once

#include "common/Utf8.h"

#include <string>
#include <string_view>

struct sqlite3;

namespace standin::storage {

// The server's one collation: letters compare without regard to case (beyond ASCII: Latin-1,
// Latin Extended-A, Greek, Cyrillic, full-width Latin), and trailing blanks do not count,
// as in SQL Server's default collation. Text is UTF-8; invalid bytes compare as themselves.
int compareText(std::string_view a, std::string_view b);
inline bool equalText(std::string_view a, std::string_view b) {
    return compareText(a, b) == 0;
}

// The case-folded form of one code point and of a whole text.
char32_t foldCase(char32_t codePoint);
std::string foldCase(std::string_view text);

// Upper and lower case of a text, by the same letters the collation knows.
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);

// Reads one code point at text[at], advancing at. An invalid byte is returned as itself.
char32_t nextCodePoint(std::string_view text, size_t& at);

// Text is measured as SQL Server measures national text: in UTF-16 code units, so that a
// character outside the basic plane takes two places in an nvarchar(n) and on the wire.
size_t utf16Length(std::string_view text);
// Bytes of the longest start of the text that fits in the given number of UTF-16 units
// without splitting a character.
size_t utf16Prefix(std::string_view text, size_t units);

// Name of the collation every connection of the stand-in has, so that any file of ours can be
// read, checked and written by any of them.
inline constexpr const char* kCollationName = "TSQL_CI";
void registerCollation(sqlite3* db);

} // namespace standin::storage
