#include "common/TemporalText.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <utility>

namespace standin {

namespace {

using namespace std::chrono;

const sys_days kFirstDay = sys_days(year(1) / January / 1);

// Two-digit years up to 49 are of this century, from 50 of the last, as SQL Server's
// two-digit year cutoff of 2049 reads them.
int fullYear(int written, int digits) {
    if (digits > 2)
        return written;
    return written + (written < 50 ? 2000 : 1900);
}

// Reads a run of digits, at least `least` and at most `most` of them; how many in `count`.
bool readDigits(std::string_view& text, int least, int most, int& value, int* count = nullptr) {
    int n = 0;
    value = 0;
    while (n < static_cast<int>(text.size()) && n < most &&
           std::isdigit(static_cast<unsigned char>(text[n])))
        value = value * 10 + (text[n++] - '0');
    if (n < least)
        return false;
    text.remove_prefix(static_cast<size_t>(n));
    if (count)
        *count = n;
    return true;
}

bool readChar(std::string_view& text, char wanted) {
    if (text.empty() || std::toupper(static_cast<unsigned char>(text.front())) != wanted)
        return false;
    text.remove_prefix(1);
    return true;
}

void skipBlanks(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
}

size_t leadingDigits(std::string_view text) {
    size_t n = 0;
    while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n])))
        ++n;
    return n;
}

bool isDateSeparator(char c) {
    return c == '-' || c == '/' || c == '.';
}

// The day and month after a four-digit year: ISO 8601's 'T' after the date, and the types
// that read such a date as year, month, day, take the month first.
CivilDate yearFirstDate(int year, int second, int third, bool dayFirst) {
    if (dayFirst)
        std::swap(second, third);
    return CivilDate{year, static_cast<unsigned>(second), static_cast<unsigned>(third)};
}

bool dayBeforeMonth(DateOrder order) {
    const DatePartPositions at = datePartPositions(order);
    return at.day < at.month;
}

// Three numbers in the reading's order; the year may have four digits, the others at most two.
std::optional<CivilDate> readOrderedDate(std::string_view& text, DateOrder order) {
    const DatePartPositions at = datePartPositions(order);
    int parts[3] = {0, 0, 0};
    int yearDigits = 0;
    char separator = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !readChar(text, separator))
            return std::nullopt;
        int digits = 0;
        if (!readDigits(text, 1, i == at.year ? 4 : 2, parts[i], &digits))
            return std::nullopt;
        if (i == at.year)
            yearDigits = digits;
        if (i == 0) {
            if (text.empty() || !isDateSeparator(text.front()))
                return std::nullopt;
            separator = text.front();
        }
    }
    if (yearDigits == 3)
        return std::nullopt;
    return CivilDate{fullYear(parts[at.year], yearDigits), static_cast<unsigned>(parts[at.month]),
                     static_cast<unsigned>(parts[at.day])};
}

// The date part, if the text opens with one: YYYYMMDD, a four-digit year first with - / or .,
// or three numbers in the reading's order.
std::optional<CivilDate> readDate(std::string_view& text, const DateReading& reading) {
    const size_t digits = leadingDigits(text);
    int first = 0, second = 0, third = 0;
    if (digits == 8) {
        readDigits(text, 4, 4, first);
        readDigits(text, 2, 2, second);
        readDigits(text, 2, 2, third);
        return CivilDate{first, static_cast<unsigned>(second), static_cast<unsigned>(third)};
    }
    if ((digits != 4 && digits != 1 && digits != 2) || digits == text.size() ||
        !isDateSeparator(text[digits]))
        return std::nullopt;
    if (digits != 4)
        return readOrderedDate(text, reading.order);
    readDigits(text, 4, 4, first);
    const char separator = text.front();
    text.remove_prefix(1);
    if (!readDigits(text, 1, 2, second) || !readChar(text, separator) ||
        !readDigits(text, 1, 2, third))
        return std::nullopt;
    const bool iso8601 = separator == '-' && !text.empty() &&
                         std::toupper(static_cast<unsigned char>(text.front())) == 'T';
    return yearFirstDate(first, second, third,
                         reading.yearFirstFollowsOrder && !iso8601 &&
                             dayBeforeMonth(reading.order));
}

// h:m[:s[.fffffff]] [AM|PM], in ticks; digits beyond the seventh of the fraction are dropped.
std::optional<std::int64_t> readTime(std::string_view& text) {
    int hour = 0, minute = 0, second = 0;
    if (!readDigits(text, 1, 2, hour) || !readChar(text, ':') || !readDigits(text, 1, 2, minute))
        return std::nullopt;
    std::int64_t fraction = 0;
    if (readChar(text, ':')) {
        if (!readDigits(text, 1, 2, second))
            return std::nullopt;
        if (readChar(text, '.')) {
            int digits = 0;
            for (; !text.empty() && std::isdigit(static_cast<unsigned char>(text.front()));
                 ++digits, text.remove_prefix(1))
                if (digits < 7)
                    fraction = fraction * 10 + (text.front() - '0');
            if (digits == 0)
                return std::nullopt;
            for (; digits < 7; ++digits)
                fraction *= 10;
        }
    }
    std::string_view rest = text;
    skipBlanks(rest);
    const bool pm = rest.size() >= 2 && std::toupper(static_cast<unsigned char>(rest[0])) == 'P';
    if (rest.size() >= 2 && (pm || std::toupper(static_cast<unsigned char>(rest[0])) == 'A') &&
        std::toupper(static_cast<unsigned char>(rest[1])) == 'M') {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        hour = hour % 12 + (pm ? 12 : 0);
        text = rest.substr(2);
    }
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return ((hour * 60LL + minute) * 60 + second) * kTicksPerSecond + fraction;
}

// Z or +hh:mm / -hh:mm, within fourteen hours.
bool readOffset(std::string_view& text, Temporal& value) {
    skipBlanks(text);
    if (readChar(text, 'Z')) {
        value.hasOffset = true;
        return true;
    }
    if (text.empty() || (text.front() != '+' && text.front() != '-'))
        return true;
    const int sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
    int hours = 0, minutes = 0;
    if (!readDigits(text, 1, 2, hours) || !readChar(text, ':') || !readDigits(text, 2, 2, minutes))
        return false;
    if (minutes > 59 || hours * 60 + minutes > 14 * 60)
        return false;
    value.offsetMinutes = sign * (hours * 60 + minutes);
    value.hasOffset = true;
    return true;
}

std::string fractionText(std::int64_t ticks, int scale) {
    if (scale <= 0)
        return "";
    std::int64_t fraction = ticks % kTicksPerSecond;
    for (int k = scale; k < 7; ++k)
        fraction /= 10;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, ".%0*lld", std::min(scale, 7),
                  static_cast<long long>(fraction));
    return buffer;
}

std::string clockText(std::int64_t ticks) {
    const std::int64_t seconds = ticks / kTicksPerSecond;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld",
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
    return buffer;
}

std::string dateText(std::int64_t day) {
    const CivilDate date = civilDate(day);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", date.year, date.month, date.day);
    return buffer;
}

std::string offsetText(int minutes) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " %c%02d:%02d", minutes < 0 ? '-' : '+',
                  (minutes < 0 ? -minutes : minutes) / 60, (minutes < 0 ? -minutes : minutes) % 60);
    return buffer;
}

// The day and time some minutes later.
Temporal shifted(const Temporal& value, int minutes) {
    const std::int64_t ticks =
        value.day * kTicksPerDay + value.ticks + minutes * 60 * kTicksPerSecond;
    const std::int64_t day = ticks / kTicksPerDay - (ticks % kTicksPerDay < 0);
    return Temporal{day, ticks - day * kTicksPerDay, 0, false};
}

} // namespace

std::int64_t dayNumber(int y, unsigned m, unsigned d) {
    return (sys_days(year(y) / month(m) / day(d)) - kFirstDay).count();
}

CivilDate civilDate(std::int64_t number) {
    const year_month_day date(kFirstDay + days(number));
    return CivilDate{static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day())};
}

std::optional<Temporal> parseTemporal(std::string_view text, DateReading reading) {
    skipBlanks(text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    Temporal value;
    std::string_view rest = text;
    std::optional<CivilDate> date = readDate(rest, reading);
    if (date)
        text = rest;
    const CivilDate civil = date.value_or(CivilDate{1900, 1, 1});
    if (civil.year < 1 || civil.year > 9999 ||
        !year_month_day(year(civil.year), month(civil.month), day(civil.day)).ok())
        return std::nullopt;
    value.day = dayNumber(civil.year, civil.month, civil.day);
    if (date && !text.empty() && !readChar(text, 'T'))
        skipBlanks(text);
    const bool timeFollows = !text.empty() && text.front() != '+' && text.front() != '-' &&
                             std::toupper(static_cast<unsigned char>(text.front())) != 'Z';
    if (timeFollows || !date) {
        auto ticks = readTime(text);
        if (!ticks)
            return std::nullopt;
        value.ticks = *ticks;
    }
    if (!readOffset(text, value) || !text.empty())
        return std::nullopt;
    return value;
}

std::string temporalText(const Temporal& value, const SqlType& type) {
    switch (type.id) {
    case TypeId::Date:
        return dateText(value.day);
    case TypeId::Time:
        return clockText(value.ticks) + fractionText(value.ticks, type.scale);
    case TypeId::DateTime2:
        return dateText(value.day) + " " + clockText(value.ticks) +
               fractionText(value.ticks, type.scale);
    case TypeId::DateTimeOffset:
        return dateText(value.day) + " " + clockText(value.ticks) +
               fractionText(value.ticks, type.scale) + offsetText(value.offsetMinutes);
    default: // datetime and smalldatetime, to the millisecond
        return dateText(value.day) + " " + clockText(value.ticks) + fractionText(value.ticks, 3);
    }
}

Temporal toUtc(const Temporal& local) {
    Temporal utc = shifted(local, -local.offsetMinutes);
    utc.hasOffset = true;
    return utc;
}

Temporal fromUtc(const Temporal& utc, int offsetMinutes) {
    Temporal local = shifted(utc, offsetMinutes);
    local.offsetMinutes = offsetMinutes;
    local.hasOffset = true;
    return local;
}

std::int64_t dateTimeUnits(std::int64_t ticks) {
    constexpr std::int64_t kUnitsPerSecond = 300;
    return (ticks * kUnitsPerSecond + kTicksPerSecond / 2) / kTicksPerSecond;
}

int timeBytes(int scale) {
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

int temporalTextLength(const SqlType& type) {
    const int fraction = type.scale > 0 ? type.scale + 1 : 0;
    switch (type.id) {
    case TypeId::Date:
        return 10;
    case TypeId::Time:
        return 8 + fraction;
    case TypeId::DateTime2:
        return 19 + fraction;
    case TypeId::DateTimeOffset:
        return 26 + fraction;
    case TypeId::SmallDateTime:
        return 16;
    default:
        return 23;
    }
}

} // namespace standin
