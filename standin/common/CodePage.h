#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace standin {

// The code page of the server's collation: char and varchar values hold its characters only,
// and their lengths count its bytes (one a character in 1252, one or two in 936).
int serverCodePage();

// UTF-8 text as bytes of the server's code page. A character the code page lacks becomes '?',
// one for each UTF-16 unit it takes, as SQL Server converts national text to char/varchar.
std::string toServerCodePage(std::string_view utf8);

// The text a char/varchar value keeps of UTF-8 text: what toServerCodePage leaves, as UTF-8.
std::string fitServerCodePage(std::string_view utf8);

// The length of UTF-8 text in the server's code page, in bytes; and where its longest
// beginning of at most that many bytes ends (a UTF-8 offset), never inside a character.
std::size_t serverCodePageLength(std::string_view utf8);
std::size_t serverCodePagePrefix(std::string_view utf8, std::size_t bytes);

// The character a single byte of the server's code page stands for, and back: nothing
// (U+FFFF) for a character outside the code page or one that takes two bytes.
char32_t serverCodePageCharacter(std::uint8_t byte);
char32_t serverCodePageByte(char32_t character);

// Bytes of the given Windows code page as UTF-8 (the server's own, 936, 950, 1250, ..., and
// 65001 for UTF-8).
// A byte sequence the code page does not define becomes '?'; an unknown code page is read as
// 1252.
std::string fromCodePage(std::span<const std::uint8_t> bytes, int codePage);

} // namespace standin
