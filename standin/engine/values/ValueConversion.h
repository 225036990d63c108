#pragma once

#include "common/TemporalText.h"
#include "common/Value.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace standin::engine {

// The value to store in a column of type target, converted as SQL Server converts on
// INSERT and UPDATE. sourceNational: the value came from N'...' or an n-type (for the
// wording of conversion errors). Throws SqlError 245, 241, 8114, 8115, 8152, ...
Value convertForColumn(const Value& value, const SqlType& target, bool sourceNational = false);
// CAST and CONVERT: as for a column, except that text too long for a character type is cut
// rather than refused.
Value castValue(const Value& value, const SqlType& target, bool sourceNational = false);

// A stored value as the result of a column of type type.
Value toResultValue(const Value& stored, const SqlType& type);

// "YYYY-MM-DD hh:mm:ss.mmm" for the forms SQL Server reads with the default us_english
// settings; empty when the text is no date.
std::optional<std::string> parseDateTime(std::string_view text);

// A character value's length as its type counts it: national text in UTF-16 units, other text
// in bytes of the server's code page.
std::size_t characterLength(const std::string& text, TypeId type);
std::string currentDateTime();
// The value at the precision of a date and time type, rounded as SQL Server rounds it (a
// time of day past midnight wraps); nullopt when it leaves the type's range.
std::optional<Temporal> atPrecision(Temporal value, const SqlType& type);
// A moment in the server's time zone, as datetime text.
std::string dateTimeText(std::chrono::system_clock::time_point moment);

std::string formatDecimal(const Value& stored, int scale);

} // namespace standin::engine
