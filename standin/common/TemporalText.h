#pragma once

#include "common/DateOrder.h"
#include "common/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

// The time of day counts 100 ns ticks, the finest fraction time, datetime2 and
// datetimeoffset hold (scale 7).
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerDay = 86'400 * kTicksPerSecond;

// A value of any date and time type: the day counted from 0001-01-01, the time of day, and
// for datetimeoffset the offset from UTC of the local time the day and ticks give.
struct Temporal {
    std::int64_t day = 0;
    std::int64_t ticks = 0;
    int offsetMinutes = 0;
    bool hasOffset = false;
};

struct CivilDate {
    int year = 1;
    unsigned month = 1;
    unsigned day = 1;
};

// Days from 0001-01-01 to a civil date of the proleptic Gregorian calendar, and back.
std::int64_t dayNumber(int year, unsigned month, unsigned day);
CivilDate civilDate(std::int64_t dayNumber);

// 9999-12-31, the last day of every date type.
constexpr std::int64_t kLastDay = 3'652'058;

// How a conversion reads the date in text: the numeric parts in the session's DATEFORMAT
// order. datetime and smalldatetime read a date that opens with a four-digit year
// ('2020-04-03') by that order too, its day before its month when the order puts the day
// first ('dmy': year, day, month); date, datetime2 and datetimeoffset always read it as year,
// month, day. 'YYYYMMDD' and ISO 8601's 'YYYY-MM-DDThh:mm' never depend on the order.
struct DateReading {
    DateOrder order = DateOrder::Mdy;
    bool yearFirstFollowsOrder = false;
};

// The text forms SQL Server reads as a date and/or a time: 'YYYY-M-D', 'YYYY/M/D',
// 'YYYY.M.D', 'YYYYMMDD', three numbers in the reading's order ('M/D/YYYY' for mdy, two-digit
// years too), each alone or followed by ' ' or 'T' and a time 'h:m[:s[.fffffff]]' with an
// optional AM or PM, a time alone (on 1900-01-01), and after either an offset 'Z' or
// '+hh:mm'. nullopt for anything else, an impossible date or time included. The default
// reading is the one the stand-in's own texts of values are written for.
std::optional<Temporal> parseTemporal(std::string_view text, DateReading reading = {});

// The stand-in's text of a value of a date and time type (see Value), for a value already
// at the type's precision.
std::string temporalText(const Temporal& value, const SqlType& type);

// Characters of the type's text: "YYYY-MM-DD hh:mm:ss.fffffff" is 27 for datetime2(7).
int temporalTextLength(const SqlType& type);
// Bytes the time of day takes at a scale, on disk and on the wire.
int timeBytes(int scale);

// datetime counts the time of day in 1/300 s: the count nearest to a time of day in ticks.
std::int64_t dateTimeUnits(std::int64_t ticks);

// The UTC moment a datetimeoffset's local day and time stand for, and the local day and time
// of a UTC moment at an offset.
Temporal toUtc(const Temporal& local);
Temporal fromUtc(const Temporal& utc, int offsetMinutes);

} // namespace standin
