#pragma once

#include "engine/values/ServerPaths.h"

struct sqlite3;

namespace standin::engine {

// tsql_enumerate_filesystem(initial directory, search pattern): what
// sys.dm_os_enumerate_filesystem translates to, a SQLite table-valued function. Its rows
// are the entries below the folder at every depth, level 0 directly in it, those whose
// names match the pattern (* and ?), with the columns of sys.dm_os_enumerate_filesystem in
// its order. A condition on level (=, <= or <) bounds the walk, so that
// listing one folder reads only that folder. A folder that cannot be read fails with 3634;
// folders below it that cannot be read are left out. Paths are the server's.
void registerFileSystemTable(sqlite3* db, const ServerPaths& paths);

inline constexpr const char* kFileSystemTable = "tsql_enumerate_filesystem";

} // namespace standin::engine
