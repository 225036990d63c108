#pragma once

struct sqlite3;

namespace standin::engine {

// What translated statements call to keep decimal, numeric and money values exact while
// SQLite holds them as text: tsql_dec(value), the value as canonical decimal text;
// tsql_dec_neg(value), its negation; the collation tsql_decimal, which orders such texts
// by their numeric value; and the aggregates tsql_sum_decimal and tsql_sum_money, exact sums
// that fail with 8115 past 38 digits or money's range.
void registerDecimalFunctions(sqlite3* db);

constexpr const char* kDecimalCollation = "tsql_decimal";

} // namespace standin::engine
