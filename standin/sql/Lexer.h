#pragma once

#include "sql/Token.h"

#include <string_view>
#include <vector>

namespace standin::sql {

// Splits a T-SQL batch into tokens, dropping blanks and comments.
// Throws SqlError for an unclosed string, name or comment, as SQL Server reports them.
std::vector<Token> tokenize(std::string_view batch);

} // namespace standin::sql
