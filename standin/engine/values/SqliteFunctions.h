#pragma once

#include "common/SqlMessage.h"
#include "common/Value.h"
#include "engine/values/ServerPaths.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace standin::engine {

// Installs on a connection what translated statements call: tsql_upper and tsql_lower
// beyond ASCII, tsql_like(pattern, value[, escape])
// with T-SQL's wildcards, tsql_store(value, type id, length, precision, scale, source) for values
// going into a column, and tsql_div / tsql_mod, which fail on a zero divisor as SQL Server does.
// tsql_enumerate_filesystem and tsql_file_exists read the machine through `paths`.
void registerSqlFunctions(sqlite3* db, const ServerPaths& paths);

// What the last argument of tsql_store and tsql_cast tells of the value they convert: national
// text measures in UTF-16, and a date and time value is the stand-in's own text of it, which
// the session's DATEFORMAT must not read.
enum class ConvertedSource { Other = 0, NationalText = 1, Temporal = 2 };

// For the functions themselves: fail the call with a SQL Server error, read an argument,
// give a result.
void raiseSqlError(sqlite3_context* context, const SqlMessage& message);
Value functionArgument(sqlite3_value* value);
std::string textArgument(sqlite3_value* value);
void setFunctionResult(sqlite3_context* context, const Value& value);
// Gives NULL when any of the arguments is NULL, and says so.
bool answeredNull(sqlite3_context* context, int count, sqlite3_value** args);

// A function of the value families (ScalarFunctions.h), by name and argument count.
struct ScalarFunction {
    const char* name;
    int arguments;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
};
void registerScalarFunctions(sqlite3* db, std::span<const ScalarFunction> functions,
                             bool deterministic = true);

// A SqlError raised inside one of those functions travels through SQLite as its error
// message, written by the first and recovered by the second.
std::string encodeFunctionError(const SqlMessage& message);
std::optional<SqlMessage> decodeFunctionError(const std::string& sqliteMessage);

// tsql_duplicate_key(key values...) fails with this number and the values as keyValueText
// quotes them; no SQL Server message has it.
constexpr int kDuplicateKeyReport = -2627;
// Key values as SQL Server lists them in a duplicate key error: "1, abc", NULL as "<NULL>".
std::string keyValueText(const std::vector<Value>& values);

// T-SQL LIKE, case-insensitive by the server's collation. escape 0: none.
bool likeMatches(const std::string& value, const std::string& pattern, char32_t escape);

} // namespace standin::engine
