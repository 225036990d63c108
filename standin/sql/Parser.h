#pragma once

#include "sql/Ast.h"

#include <string_view>
#include <vector>

namespace standin::sql {

// Parses a whole batch. A syntax error anywhere rejects the batch, as SQL Server does:
// throws SqlError 102 / 156 naming the token it stopped at (or 105 / 113 from the lexer).
std::vector<Statement> parseBatch(std::string_view batch);

} // namespace standin::sql
