#pragma once

#include "common/Value.h"
#include "sql/Ast.h"

#include <optional>
#include <string>
#include <string_view>

namespace standin::engine {

// The type a column is declared with: throws SqlError 2715 for an unknown type name.
SqlType typeFromSpec(const sql::TypeSpec& spec, const std::string& columnName);

// The text kept as SQLite's declared column type ("nvarchar(50)", "decimal(10,2)"), which
// gives the column the right affinity and lets results report the T-SQL type again.
std::string declaredType(const SqlType& type);
std::optional<SqlType> parseDeclaredType(std::string_view declared);

std::string typeName(TypeId id); // "int", "nvarchar", ...
// The same, telling real from float and smallmoney from money.
std::string typeName(const SqlType& type);

bool isInteger(TypeId id);      // bit included
bool isNumeric(TypeId id);      // integers, decimal, money, float
bool isExactDecimal(TypeId id); // decimal and money, held as exact decimal text

// Bytes a value of the type takes as stored; for character types, the declared length.
int storageSize(const SqlType& type);

// The type as the catalog views describe it: its system type id (56 for int), its precision
// and scale (0 for character types), and its ODBC SQL data type for the catalog procedures
// (datetime as ODBC 3 or as ODBC 2 names it).
int systemTypeId(const SqlType& type);
// The name the catalog gives the type: decimal rather than the numeric of error texts, as
// tables declare it so far more often.
std::string catalogTypeName(const SqlType& type);
int catalogPrecision(const SqlType& type);
int catalogScale(const SqlType& type);
int odbcDataType(const SqlType& type, bool odbc3);

// The decimal type an integer or money operand takes in decimal arithmetic: int as
// decimal(10, 0), money as decimal(19, 4); a decimal stays as it is.
SqlType decimalEquivalent(const SqlType& type);

// SQL Server's data type precedence: the operand of lower precedence converts to the other.
int precedence(TypeId id);

// Digits of the second's fraction a date and time type keeps: 3 for datetime.
int fractionDigits(const SqlType& type);

// Convenience constructors.
SqlType intType(TypeId id);
SqlType textType(TypeId id, int length); // kUnlimitedLength for (max)
// The length of text a + b: (max) when either is, else the sum up to the longest (n)varchar.
int joinedLength(const SqlType& a, const SqlType& b, bool national);
// The length that holds a text of either.
int longerLength(const SqlType& a, const SqlType& b);
SqlType decimalType(int precision, int scale);
// A date and time type; the scale counts for time, datetime2 and datetimeoffset only.
SqlType temporalType(TypeId id, int scale = 7);

} // namespace standin::engine
