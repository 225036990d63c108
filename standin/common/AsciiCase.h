#pragma once

#include <string>
#include <string_view>

namespace standin {

// Case rules for keywords, type and procedure names, which are ASCII: other bytes stay as
// they are. Text compared by the server's collation uses storage/TextCollation.h instead.
std::string asciiUpper(std::string_view text);
std::string asciiLower(std::string_view text);
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

// The text without the ASCII white space (blank, tab, line breaks) around it, as numbers
// and dates written as text are read.
std::string_view trimAsciiBlanks(std::string_view text);

} // namespace standin
