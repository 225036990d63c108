#include "engine/values/FileExistsFunction.h"

#include "engine/values/HostFiles.h"
#include "engine/values/SqliteFunctions.h"

#include <sqlite3.h>

namespace standin::engine {

namespace {

constexpr const char* kFunction = "tsql_file_exists";

void fileExists(sqlite3_context* context, int count, sqlite3_value** args) {
    if (answeredNull(context, count, args))
        return;
    const auto& paths = *static_cast<const ServerPaths*>(sqlite3_user_data(context));
    const PathExistence found = pathExistence(paths, textArgument(args[0]));
    sqlite3_result_int(context, (found.fileExists ? 1 : 0) | (found.isDirectory ? 2 : 0) |
                                    (found.parentExists ? 4 : 0));
}

} // namespace

void registerFileExistsFunction(sqlite3* db, const ServerPaths& paths) {
    // Not deterministic: the same path may be there now and gone in the next statement.
    sqlite3_create_function(db, kFunction, 1, SQLITE_UTF8, const_cast<ServerPaths*>(&paths),
                            fileExists, nullptr, nullptr);
}

std::string fileExistsQuery(const std::string& pathSql) {
    return std::string("(SELECT found & 1 AS file_exists, (found & 2) / 2 AS file_is_a_directory, "
                       "(found & 4) / 4 AS parent_directory_exists FROM (SELECT ") +
           kFunction + "(" + pathSql + ") AS found))";
}

} // namespace standin::engine
