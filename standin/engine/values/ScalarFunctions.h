#pragma once

struct sqlite3;

namespace standin::engine {

// What translated calls of T-SQL's built-in scalar functions run inside SQLite. Each gives
// NULL for a NULL argument, as SQL Server does, unless said otherwise below.

// tsql_substring, tsql_left, tsql_right, tsql_replace, tsql_charindex, tsql_stuff, tsql_replicate,
// tsql_reverse, tsql_char, tsql_nchar, tsql_ascii, tsql_unicode, tsql_patindex: over
// characters, searching without regard to case as the server's collation compares.
void registerTextFunctions(sqlite3* db);

// tsql_round, tsql_floor, tsql_ceiling, tsql_sign: exact on decimal text, integral on
// integers, in floating point on floats; tsql_power and tsql_sqrt; tsql_isnumeric, which
// gives 0 for NULL.
void registerNumberFunctions(sqlite3* db);

// tsql_datepart, tsql_datename, tsql_dateadd, tsql_datediff, tsql_eomonth over the text of
// any date and time type, the date part given by its DatePart number; tsql_utc, the UTC
// moment of a datetimeoffset.
void registerDateFunctions(sqlite3* db);

// tsql_object_part(written name, current database).
void registerObjectFunctions(sqlite3* db);

// tsql_newid() and tsql_newsequentialid(), and the collation kGuidCollation under which
// uniqueidentifier text compares in SQL Server's order of GUIDs.
void registerGuidFunctions(sqlite3* db);
constexpr const char* kGuidCollation = "tsql_guid";

} // namespace standin::engine
