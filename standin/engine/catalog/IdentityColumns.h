#pragma once

#include "common/Value.h"
#include "engine/catalog/ResolvedTable.h"
#include "sql/Ast.h"
#include "storage/Sqlite.h"

#include <optional>
#include <string>

namespace standin::engine {

// The identity columns of a database, kept in a table of its own: which column of which
// table, its seed and increment, and the last value it gave. An insert reads and advances
// the counter inside its own change, so concurrent inserts never share a value. A #table's
// counters live beside it in the temp schema.
std::string identityColumnsTable(const std::string& table);

void registerIdentityColumn(storage::SqliteConnection& connection, const std::string& table,
                            const std::string& column, const sql::IdentitySpec& spec);
void forgetIdentityColumn(storage::SqliteConnection& connection, const std::string& table);
std::optional<IdentityColumn> findIdentityColumn(storage::SqliteConnection& connection,
                                                 const std::string& table);
// The last value the table's identity column gave; NULL when none yet.
Value lastIdentityValue(storage::SqliteConnection& connection, const std::string& table);

} // namespace standin::engine
