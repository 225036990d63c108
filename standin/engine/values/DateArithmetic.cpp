#include "engine/values/DateArithmetic.h"

#include "common/AsciiCase.h"

#include <chrono>
#include <limits>

namespace standin::engine {

namespace {

using namespace std::chrono;

std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

struct Moment {
    year_month_day date;
    std::int64_t dayNumber = 0; // days from 1970-01-01
    std::int64_t timeOfDay = 0; // ticks
};

Moment split(std::int64_t ticks) {
    Moment moment;
    moment.dayNumber = floorDivide(ticks, kTicksPerDay);
    moment.timeOfDay = ticks - moment.dayNumber * kTicksPerDay;
    moment.date = year_month_day(sys_days(days(moment.dayNumber)));
    return moment;
}

int yearOf(const Moment& m) {
    return static_cast<int>(m.date.year());
}
int monthOf(const Moment& m) {
    return static_cast<int>(static_cast<unsigned>(m.date.month()));
}
int dayOf(const Moment& m) {
    return static_cast<int>(static_cast<unsigned>(m.date.day()));
}

// Sunday 0 to Saturday 6; 1970-01-01 was a Thursday.
std::int64_t weekdayIndex(std::int64_t dayNumber) {
    return (dayNumber % 7 + 7 + 4) % 7;
}

std::int64_t dayOfYear(const Moment& m) {
    return m.dayNumber - sys_days(m.date.year() / January / 1).time_since_epoch().count() + 1;
}

// Weeks that began by the day, each on the DATEFIRST day (7: Sunday).
std::int64_t weekStartsBy(std::int64_t dayNumber, int dateFirst) {
    return floorDivide(dayNumber + 4 - dateFirst % 7, 7);
}

std::int64_t monthNumber(const Moment& m) {
    return yearOf(m) * 12LL + monthOf(m) - 1;
}

std::optional<std::int64_t> atMonth(const Moment& m, std::int64_t months, bool lastDay) {
    if (months < 1 * 12 || months > 9999 * 12 + 11)
        return std::nullopt;
    year_month target{year(static_cast<int>(months / 12)),
                      month(static_cast<unsigned>(months % 12 + 1))};
    year_month_day_last last{target.year(), month_day_last(target.month())};
    day wanted = lastDay || m.date.day() > last.day() ? last.day() : m.date.day();
    auto date = sys_days(year_month_day(target.year(), target.month(), wanted));
    return date.time_since_epoch().count() * kTicksPerDay + (lastDay ? 0 : m.timeOfDay);
}

std::int64_t unitOf(DatePart part) {
    switch (part) {
    case DatePart::Hour:
        return 3600 * kTicksPerSecond;
    case DatePart::Minute:
        return 60 * kTicksPerSecond;
    case DatePart::Second:
        return kTicksPerSecond;
    case DatePart::Millisecond:
        return kTicksPerSecond / 1000;
    case DatePart::Microsecond:
        return 10;
    case DatePart::Nanosecond: // the finest the types hold is a tick of 100 ns
        return 1;
    default:
        return kTicksPerDay;
    }
}

bool inYearRange(std::int64_t ticks) {
    int y = yearOf(split(ticks));
    return y >= 1 && y <= 9999;
}

std::int64_t epochDay() {
    static const std::int64_t day = dayNumber(1970, 1, 1);
    return day;
}

} // namespace

std::optional<DatePart> datePartNamed(std::string_view name) {
    static const std::pair<const char*, DatePart> names[] = {
        {"YEAR", DatePart::Year},       {"YY", DatePart::Year},
        {"YYYY", DatePart::Year},       {"QUARTER", DatePart::Quarter},
        {"QQ", DatePart::Quarter},      {"Q", DatePart::Quarter},
        {"MONTH", DatePart::Month},     {"MM", DatePart::Month},
        {"M", DatePart::Month},         {"DAYOFYEAR", DatePart::DayOfYear},
        {"DY", DatePart::DayOfYear},    {"Y", DatePart::DayOfYear},
        {"DAY", DatePart::Day},         {"DD", DatePart::Day},
        {"D", DatePart::Day},           {"WEEK", DatePart::Week},
        {"WK", DatePart::Week},         {"WW", DatePart::Week},
        {"WEEKDAY", DatePart::Weekday}, {"DW", DatePart::Weekday},
        {"W", DatePart::Weekday},       {"HOUR", DatePart::Hour},
        {"HH", DatePart::Hour},         {"MINUTE", DatePart::Minute},
        {"MI", DatePart::Minute},       {"N", DatePart::Minute},
        {"SECOND", DatePart::Second},   {"SS", DatePart::Second},
        {"S", DatePart::Second},        {"MILLISECOND", DatePart::Millisecond},
        {"MS", DatePart::Millisecond},  {"MICROSECOND", DatePart::Microsecond},
        {"MCS", DatePart::Microsecond}, {"NANOSECOND", DatePart::Nanosecond},
        {"NS", DatePart::Nanosecond},
    };
    std::string upper = asciiUpper(std::string(name));
    for (const auto& [written, part] : names)
        if (upper == written)
            return part;
    return std::nullopt;
}

std::int64_t momentOf(const Temporal& value) {
    return (value.day - epochDay()) * kTicksPerDay + value.ticks;
}

Temporal temporalAt(std::int64_t moment) {
    Moment m = split(moment);
    return Temporal{m.dayNumber + epochDay(), m.timeOfDay, 0, false};
}

std::int64_t datePart(DatePart part, std::int64_t moment, int dateFirst) {
    Moment m = split(moment);
    switch (part) {
    case DatePart::Year:
        return yearOf(m);
    case DatePart::Quarter:
        return (monthOf(m) - 1) / 3 + 1;
    case DatePart::Month:
        return monthOf(m);
    case DatePart::DayOfYear:
        return dayOfYear(m);
    case DatePart::Day:
        return dayOf(m);
    case DatePart::Week: {
        std::int64_t firstDay = m.dayNumber - dayOfYear(m) + 1;
        return weekStartsBy(m.dayNumber, dateFirst) - weekStartsBy(firstDay, dateFirst) + 1;
    }
    case DatePart::Weekday:
        return (weekdayIndex(m.dayNumber) - dateFirst % 7 + 7) % 7 + 1;
    case DatePart::Hour:
    case DatePart::Minute:
    case DatePart::Second:
        return m.timeOfDay / unitOf(part) % (part == DatePart::Hour ? 24 : 60);
    case DatePart::Millisecond:
        return m.timeOfDay % kTicksPerSecond / unitOf(part);
    case DatePart::Microsecond:
        return m.timeOfDay % kTicksPerSecond / 10;
    case DatePart::Nanosecond:
        return m.timeOfDay % kTicksPerSecond * 100;
    }
    return 0;
}

std::string dateName(DatePart part, std::int64_t moment, int dateFirst) {
    static const char* const months[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    static const char* const weekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};
    // Names index from Sunday, whichever day the week begins on.
    std::int64_t number = datePart(part, moment, part == DatePart::Weekday ? 7 : dateFirst);
    if (part == DatePart::Month)
        return months[number - 1];
    if (part == DatePart::Weekday)
        return weekdays[number - 1];
    return std::to_string(number);
}

std::optional<std::int64_t> dateAdd(DatePart part, std::int64_t count, std::int64_t moment) {
    Moment m = split(moment);
    if (part == DatePart::Year || part == DatePart::Quarter || part == DatePart::Month) {
        std::int64_t months = part == DatePart::Year ? 12 : part == DatePart::Quarter ? 3 : 1;
        std::int64_t shifted = 0;
        if (__builtin_mul_overflow(count, months, &shifted) ||
            __builtin_add_overflow(shifted, monthNumber(m), &shifted))
            return std::nullopt;
        return atMonth(m, shifted, false);
    }
    std::int64_t unit = part == DatePart::Week ? 7 * kTicksPerDay : unitOf(part);
    std::int64_t added = 0, sum = 0;
    if (part == DatePart::Nanosecond) // whole ticks, rounded
        count = (count >= 0 ? count + 50 : count - 50) / 100;
    if (__builtin_mul_overflow(count, unit, &added) ||
        __builtin_add_overflow(moment, added, &sum) || !inYearRange(sum))
        return std::nullopt;
    return sum;
}

std::int64_t dateDiff(DatePart part, std::int64_t from, std::int64_t to) {
    Moment a = split(from), b = split(to);
    switch (part) {
    case DatePart::Year:
        return yearOf(b) - yearOf(a);
    case DatePart::Quarter:
        return (yearOf(b) * 4LL + (monthOf(b) - 1) / 3) - (yearOf(a) * 4LL + (monthOf(a) - 1) / 3);
    case DatePart::Month:
        return monthNumber(b) - monthNumber(a);
    case DatePart::Week:
        // DATEDIFF counts Sundays whatever DATEFIRST says.
        return weekStartsBy(b.dayNumber, 7) - weekStartsBy(a.dayNumber, 7);
    case DatePart::Nanosecond: {
        std::int64_t nanoseconds = 0;
        if (__builtin_mul_overflow(to - from, 100, &nanoseconds))
            return std::numeric_limits<std::int64_t>::max(); // beyond any count DATEDIFF gives
        return nanoseconds;
    }
    default: {
        std::int64_t unit = unitOf(part);
        return floorDivide(to, unit) - floorDivide(from, unit);
    }
    }
}

std::optional<std::int64_t> endOfMonth(std::int64_t moment, std::int64_t months) {
    Moment m = split(moment);
    std::int64_t shifted = 0;
    if (__builtin_add_overflow(monthNumber(m), months, &shifted))
        return std::nullopt;
    return atMonth(m, shifted, true);
}

} // namespace standin::engine
