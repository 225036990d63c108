#pragma once

#include "common/TemporalText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace standin::engine {

// The date parts DATEPART, DATENAME, DATEADD and DATEDIFF take; their numbers travel
// inside translated SQL.
enum class DatePart {
    Year,
    Quarter,
    Month,
    DayOfYear,
    Day,
    Week,
    Weekday,
    Hour,
    Minute,
    Second,
    Millisecond,
    Microsecond,
    Nanosecond
};

// A date part by its name or abbreviation (year, yy, yyyy, ...), in any case.
std::optional<DatePart> datePartNamed(std::string_view name);

// A date and time value as a moment: 100 ns ticks from 1970-01-01 00:00, and back.
std::int64_t momentOf(const Temporal& value);
Temporal temporalAt(std::int64_t moment);

// DATEPART. Weeks begin on the SET DATEFIRST day (1 Monday to 7 Sunday, us_english's), which
// the weekday numbers 1.
std::int64_t datePart(DatePart part, std::int64_t moment, int dateFirst = 7);
// DATENAME: month and weekday names in us_english, the number for the other parts (the week
// as DATEPART counts it).
std::string dateName(DatePart part, std::int64_t moment, int dateFirst = 7);
// DATEADD; nullopt when the result leaves the years 1 to 9999 (the caller checks its type's
// range). Months keep the day where the month has it and take its last day otherwise.
std::optional<std::int64_t> dateAdd(DatePart part, std::int64_t count, std::int64_t moment);
// DATEDIFF: the boundaries of the part crossed from `from` to `to`.
std::int64_t dateDiff(DatePart part, std::int64_t from, std::int64_t to);
// EOMONTH: midnight of the last day of the month, `months` later.
std::optional<std::int64_t> endOfMonth(std::int64_t moment, std::int64_t months);

} // namespace standin::engine
