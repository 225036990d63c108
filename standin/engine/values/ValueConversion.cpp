#include "engine/values/ValueConversion.h"

#include "common/AsciiCase.h"
#include "common/CodePage.h"
#include "common/ExactDecimal.h"
#include "common/Messages.h"
#include "common/ValueText.h"
#include "engine/values/TypeSystem.h"
#include "storage/TextCollation.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace standin::engine {

namespace {

struct IntegerRange {
    std::int64_t low;
    std::int64_t high;
};

IntegerRange rangeOf(TypeId id) {
    switch (id) {
    case TypeId::TinyInt:
        return {0, 255};
    case TypeId::SmallInt:
        return {-32768, 32767};
    case TypeId::Int:
        return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    default:
        return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    }
}

std::string sourceTypeName(bool national) {
    return national ? "nvarchar" : "varchar";
}

SqlError overflow(const std::string& targetName) {
    return SqlError(msg::arithmeticOverflow("expression", targetName));
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    text = trimAsciiBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseFloat(std::string_view text) {
    std::string trimmed(trimAsciiBlanks(text));
    if (trimmed.empty())
        return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(trimmed.c_str(), &end);
    if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

Value toInteger(const Value& value, const SqlType& target, bool national) {
    std::int64_t result = 0;
    if (auto integer = std::get_if<std::int64_t>(&value)) {
        result = *integer;
    } else if (auto real = std::get_if<double>(&value)) {
        double truncated = std::trunc(*real);
        if (!(truncated >= -9.2e18 && truncated <= 9.2e18))
            throw overflow(typeName(target.id));
        result = static_cast<std::int64_t>(truncated);
    } else {
        const std::string& text = std::get<std::string>(value);
        auto parsed = parseInteger(text);
        if (!parsed && target.id == TypeId::Bit) {
            std::string folded = storage::foldCase(trimAsciiBlanks(text));
            if (folded == "true" || folded == "false")
                return std::int64_t{folded == "true" ? 1 : 0};
        }
        if (!parsed)
            throw SqlError(
                msg::conversionFailed(sourceTypeName(national), text, typeName(target.id)));
        result = *parsed;
    }
    if (target.id == TypeId::Bit)
        return std::int64_t{result != 0 ? 1 : 0};
    IntegerRange range = rangeOf(target.id);
    if (result < range.low || result > range.high)
        throw overflow(typeName(target.id));
    return result;
}

// decimal, numeric and money are held as exact decimal text at the type's scale.
Value toExactNumber(const Value& value, const SqlType& target, bool national) {
    const bool money = target.id == TypeId::Money;
    ExactDecimal exact;
    switch (decimalOf(value, money ? 4 : target.scale, exact)) {
    case DecimalParse::NotANumber:
        if (money)
            throw SqlError(msg::moneySyntax());
        throw SqlError(msg::conversionError(sourceTypeName(national), "numeric"));
    case DecimalParse::TooManyDigits:
        break;
    case DecimalParse::Ok:
        if (money ? fitsMoney(exact) : fitsPrecision(exact, target.precision))
            return decimalText(exact);
    }
    throw SqlError(msg::arithmeticOverflow(money ? "expression" : "numeric", typeName(target.id)));
}

Value toFloat(const Value& value, bool national) {
    if (auto integer = std::get_if<std::int64_t>(&value))
        return static_cast<double>(*integer);
    if (auto real = std::get_if<double>(&value))
        return *real;
    auto parsed = parseFloat(std::get<std::string>(value));
    if (!parsed)
        throw SqlError(msg::conversionError(sourceTypeName(national), "float"));
    return *parsed;
}

Value toDateTime(const Value& value) {
    if (auto integer = std::get_if<std::int64_t>(&value)) {
        // An integer counts days from 1900-01-01.
        std::chrono::sys_days day =
            std::chrono::sys_days(std::chrono::year(1900) / 1 / 1) + std::chrono::days(*integer);
        std::chrono::year_month_day date(day);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u 00:00:00.000",
                      static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day()));
        return std::string(buffer);
    }
    if (auto text = std::get_if<std::string>(&value)) {
        if (auto parsed = parseDateTime(*text))
            return *parsed;
    }
    throw SqlError(msg::dateConversionFailed());
}

// Text becomes char or varchar here and only here (columns, variables, parameters, CAST), so
// that what is stored, measured, compared and sent agree. Each UTF-16 unit of the text stays
// one character, so lengths are the same before and after.
Value toCharacter(const Value& value, const SqlType& target) {
    std::string text =
        isNational(target.id) ? valueText(value) : fitServerCodePage(valueText(value));
    size_t length = storage::utf16Length(text);
    size_t limit = static_cast<size_t>(target.length);
    if (length > limit) {
        // Blanks beyond the length are cut quietly; anything else is an error.
        size_t cut = storage::utf16Prefix(text, limit);
        if (text.find_first_not_of(' ', cut) != std::string::npos)
            throw SqlError(msg::truncated());
        text.resize(cut);
        length = limit;
    }
    if ((target.id == TypeId::Char || target.id == TypeId::NChar) && length < limit)
        text.append(limit - length, ' ');
    return text;
}

bool readNumber(std::string_view& text, int digits, int& out) {
    if (text.size() < static_cast<size_t>(digits))
        return false;
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(static_cast<size_t>(digits));
    out = value;
    return true;
}

bool readSeparator(std::string_view& text, char separator) {
    if (text.empty() || text.front() != separator)
        return false;
    text.remove_prefix(1);
    return true;
}

// hh:mm[:ss[.fff]] after the date, if any.
bool readTime(std::string_view& text, int& hour, int& minute, int& second, int& millisecond) {
    if (!readNumber(text, 2, hour) || !readSeparator(text, ':') || !readNumber(text, 2, minute))
        return false;
    if (readSeparator(text, ':')) {
        if (!readNumber(text, 2, second))
            return false;
        if (readSeparator(text, '.')) {
            int digits = 0;
            int fraction = 0;
            while (!text.empty() && std::isdigit(static_cast<unsigned char>(text.front()))) {
                if (digits < 3)
                    fraction = fraction * 10 + (text.front() - '0');
                ++digits;
                text.remove_prefix(1);
            }
            if (digits == 0)
                return false;
            for (int i = digits; i < 3; ++i)
                fraction *= 10;
            millisecond = fraction;
        }
    }
    return hour < 24 && minute < 60 && second < 60;
}

// datetime keeps time in 1/300 s: 0.000, 0.003, 0.007, ...
int roundToDateTimeTick(int millisecond) {
    long ticks = std::lround(millisecond * 0.3);
    return static_cast<int>(std::lround(ticks / 0.3));
}

} // namespace

std::optional<std::string> parseDateTime(std::string_view text) {
    text = trimAsciiBlanks(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    if (!readNumber(text, 4, year))
        return std::nullopt;
    bool dashed = readSeparator(text, '-') || readSeparator(text, '/');
    if (!readNumber(text, 2, month))
        return std::nullopt;
    if (dashed && !readSeparator(text, '-') && !readSeparator(text, '/'))
        return std::nullopt;
    if (!readNumber(text, 2, day))
        return std::nullopt;
    if (!text.empty()) {
        if (!readSeparator(text, 'T') && !readSeparator(text, ' '))
            return std::nullopt;
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        if (!readTime(text, hour, minute, second, millisecond) || !trimAsciiBlanks(text).empty())
            return std::nullopt;
    }
    std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                     std::chrono::day(day)};
    if (!date.ok() || year < 1753)
        return std::nullopt;
    millisecond = roundToDateTimeTick(millisecond);
    if (millisecond == 1000) {
        // Rounding up past the second: let the calendar carry it.
        auto moment = std::chrono::sys_days(date) + std::chrono::hours(hour) +
                      std::chrono::minutes(minute) + std::chrono::seconds(second + 1);
        auto dayPart = std::chrono::floor<std::chrono::days>(moment);
        date = std::chrono::year_month_day(dayPart);
        std::chrono::hh_mm_ss clock(moment - dayPart);
        year = static_cast<int>(date.year());
        month = static_cast<int>(static_cast<unsigned>(date.month()));
        day = static_cast<int>(static_cast<unsigned>(date.day()));
        hour = static_cast<int>(clock.hours().count());
        minute = static_cast<int>(clock.minutes().count());
        second = static_cast<int>(clock.seconds().count());
        millisecond = 0;
    }
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day,
                  hour, minute, second, millisecond);
    return std::string(buffer);
}

std::string currentDateTime() {
    return dateTimeText(std::chrono::system_clock::now());
}

std::string dateTimeText(std::chrono::system_clock::time_point moment) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()) % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  roundToDateTimeTick(static_cast<int>(millis.count())) % 1000);
    return buffer;
}

Value convertForColumn(const Value& value, const SqlType& target, bool sourceNational) {
    if (std::holds_alternative<Null>(value))
        return value;
    if (isInteger(target.id))
        return toInteger(value, target, sourceNational);
    switch (target.id) {
    case TypeId::Decimal:
    case TypeId::Money:
        return toExactNumber(value, target, sourceNational);
    case TypeId::Float:
        return toFloat(value, sourceNational);
    case TypeId::DateTime:
        return toDateTime(value);
    default:
        return toCharacter(value, target);
    }
}

Value castValue(const Value& value, const SqlType& target, bool sourceNational) {
    if (std::holds_alternative<Null>(value) || !isCharacter(target.id))
        return convertForColumn(value, target, sourceNational);
    std::string text = valueText(value);
    auto limit = static_cast<size_t>(target.length);
    if (storage::utf16Length(text) <= limit)
        return toCharacter(text, target);
    // Too long: an integer shows as *, other numbers overflow, text is cut.
    if (std::holds_alternative<std::int64_t>(value))
        return toCharacter(Value{std::string("*")}, target);
    if (std::holds_alternative<double>(value))
        throw overflow(typeName(target.id));
    text.resize(storage::utf16Prefix(text, limit));
    return toCharacter(text, target);
}

std::string formatDecimal(const Value& stored, int scale) {
    ExactDecimal exact;
    if (decimalOf(stored, scale, exact) != DecimalParse::Ok)
        return valueText(stored);
    return decimalText(exact);
}

Value toResultValue(const Value& stored, const SqlType& type) {
    if (std::holds_alternative<Null>(stored))
        return stored;
    if (isInteger(type.id)) {
        if (auto real = std::get_if<double>(&stored))
            return static_cast<std::int64_t>(*real);
        if (auto text = std::get_if<std::string>(&stored))
            return parseInteger(*text).value_or(0);
        return stored;
    }
    switch (type.id) {
    case TypeId::Decimal:
        return formatDecimal(stored, type.scale);
    case TypeId::Money:
        return formatDecimal(stored, 4);
    case TypeId::Float:
        if (auto integer = std::get_if<std::int64_t>(&stored))
            return static_cast<double>(*integer);
        if (auto text = std::get_if<std::string>(&stored))
            return parseFloat(*text).value_or(0.0);
        return stored;
    case TypeId::DateTime:
        return valueText(stored);
    case TypeId::Char:
    case TypeId::NChar: {
        std::string text = valueText(stored);
        size_t length = storage::utf16Length(text);
        if (length < static_cast<size_t>(type.length))
            text.append(static_cast<size_t>(type.length) - length, ' ');
        return text;
    }
    default:
        return valueText(stored);
    }
}

} // namespace standin::engine
