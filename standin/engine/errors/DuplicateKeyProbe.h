#pragma once

#include "storage/Sqlite.h"

#include <functional>
#include <string>
#include <vector>

namespace standin::engine {

// The key a change found already taken, as SQL Server quotes it after 2627 and 2601:
// "1, abc", NULL as "<NULL>". SQLite names only the key's columns, so the change runs once
// more inside a savepoint that is always rolled back, with a temporary trigger that stops
// at the first row whose key is there already. Empty when the rerun does not meet it.
std::string duplicateKeyValue(storage::SqliteConnection& connection, const std::string& table,
                              const std::vector<std::string>& keyColumns,
                              const std::function<void()>& rerunChange);

// For CREATE UNIQUE INDEX: the first key that occurs more than once, quoted alike.
std::string repeatedKeyValue(storage::SqliteConnection& connection, const std::string& table,
                             const std::vector<std::string>& keyColumns);

} // namespace standin::engine
