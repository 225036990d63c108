#pragma once

#include "engine/values/ServerPaths.h"

#include <string>

struct sqlite3;

namespace standin::engine {

// tsql_file_exists(path): what sys.dm_os_file_exists reads, a SQLite function of the path
// (a server path) giving the three answers as bits: 1 the file exists, 2 it is a folder, 4
// its folder exists.
void registerFileExistsFunction(sqlite3* db, const ServerPaths& paths);

// sys.dm_os_file_exists(path) as a SQLite query of one row.
std::string fileExistsQuery(const std::string& pathSql);

} // namespace standin::engine
