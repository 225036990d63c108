#include "engine/values/ValueConversion.h"

#include "common/AsciiCase.h"
#include "common/CodePage.h"
#include "common/ExactDecimal.h"
#include "common/GuidText.h"
#include "common/Messages.h"
#include "common/TemporalText.h"
#include "common/ValueText.h"
#include "engine/values/DateAndTextSettings.h"
#include "engine/values/TypeSystem.h"
#include "storage/TextCollation.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace standin::engine {

namespace {

// smalldatetime ends at 2079-06-06 23:59.
constexpr std::int64_t kLastSmallTicks = (23 * 60 + 59) * 60 * kTicksPerSecond + 1;

// The days a date and time type holds, first and last.
std::pair<std::int64_t, std::int64_t> dayRange(const SqlType& type) {
    switch (type.id) {
    case TypeId::DateTime:
        return {dayNumber(1753, 1, 1), kLastDay};
    case TypeId::SmallDateTime:
        return {dayNumber(1900, 1, 1), dayNumber(2079, 6, 6)};
    default:
        return {0, kLastDay};
    }
}

std::int64_t roundedTo(std::int64_t ticks, std::int64_t unit) {
    return (ticks + unit / 2) / unit * unit;
}

// The time of day at the type's precision, a whole day when it rounds up past midnight:
// datetime in 1/300 s shown to the millisecond (.000, .003, .007), smalldatetime in minutes.
std::int64_t roundedTicks(std::int64_t ticks, const SqlType& type) {
    constexpr std::int64_t ticksPerMillisecond = kTicksPerSecond / 1000;
    switch (type.id) {
    case TypeId::Date:
        return 0;
    case TypeId::DateTime: {
        const std::int64_t thirds = dateTimeUnits(ticks);
        return (thirds * 10 + 1) / 3 * ticksPerMillisecond;
    }
    case TypeId::SmallDateTime:
        return roundedTo(ticks, 60 * kTicksPerSecond);
    default: {
        std::int64_t unit = 1;
        for (int k = std::clamp(type.scale, 0, 7); k < 7; ++k)
            unit *= 10;
        return roundedTo(ticks, unit);
    }
    }
}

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
        if (money ? fitsMoney(exact, storageSize(target)) : fitsPrecision(exact, target.precision))
            return decimalText(exact);
    }
    throw SqlError(msg::arithmeticOverflow(money ? "expression" : "numeric", typeName(target)));
}

double toDouble(const Value& value, bool national) {
    if (auto integer = std::get_if<std::int64_t>(&value))
        return static_cast<double>(*integer);
    if (auto real = std::get_if<double>(&value))
        return *real;
    auto parsed = parseFloat(std::get<std::string>(value));
    if (!parsed)
        throw SqlError(msg::conversionError(sourceTypeName(national), "float"));
    return *parsed;
}

// A real keeps what a 4-byte float holds; beyond its range it overflows.
Value toFloat(const Value& value, const SqlType& target, bool national) {
    const double number = toDouble(value, national);
    if (!isReal(target))
        return number;
    if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max())
        throw overflow("real");
    return static_cast<double>(static_cast<float>(number));
}

// An integer counts days from 1900-01-01, for datetime and smalldatetime only.
Temporal temporalOfNumber(const Value& value, const SqlType& target) {
    const std::string source = std::holds_alternative<double>(value) ? "float" : "int";
    if (target.id != TypeId::DateTime && target.id != TypeId::SmallDateTime)
        throw SqlError(msg::explicitConversion(source, typeName(target.id)));
    auto integer = std::get_if<std::int64_t>(&value);
    if (!integer)
        throw SqlError(msg::dateConversionFailed());
    const std::int64_t first = dayNumber(1900, 1, 1);
    if (*integer < -first || *integer > kLastDay - first)
        throw overflow(typeName(target.id));
    return Temporal{first + *integer, 0, 0, false};
}

Value toTemporal(const Value& value, const SqlType& target, bool national) {
    Temporal temporal;
    if (auto text = std::get_if<std::string>(&value)) {
        const bool olderType = target.id == TypeId::DateTime || target.id == TypeId::SmallDateTime;
        auto parsed =
            parseTemporal(*text, DateReading{activeDateAndTextSettings().dateOrder, olderType});
        // Only datetimeoffset reads an offset; the older types refuse one.
        if (!parsed || (parsed->hasOffset && olderType))
            throw SqlError(msg::dateConversionFailed());
        temporal = *parsed;
    } else {
        temporal = temporalOfNumber(value, target);
    }
    auto held = atPrecision(temporal, target);
    if (!held)
        throw SqlError(msg::dateOutOfRange(sourceTypeName(national), typeName(target.id)));
    return temporalText(*held, target);
}

// Text names a GUID in its 36-character form, braced or not; what follows it is dropped.
Value toGuid(const Value& value) {
    auto canonical = parseGuidText(valueText(value));
    if (!canonical)
        throw SqlError(msg::guidConversionFailed());
    return *canonical;
}

// Text becomes char or varchar here and only here (columns, variables, parameters, CAST), so
// that what is stored, measured, compared and sent agree. National lengths count UTF-16
// units, the others the bytes of the server's code page.
Value toCharacter(const Value& value, const SqlType& target) {
    const bool national = isNational(target.id);
    std::string text = national ? valueText(value) : fitServerCodePage(valueText(value));
    size_t length = characterLength(text, target.id);
    size_t limit = static_cast<size_t>(target.length);
    if (length > limit) {
        // Blanks beyond the length are cut quietly; anything else is an error.
        size_t cut =
            national ? storage::utf16Prefix(text, limit) : serverCodePagePrefix(text, limit);
        if (text.find_first_not_of(' ', cut) != std::string::npos)
            throw SqlError(msg::truncated());
        text.resize(cut);
        length = limit;
    }
    if ((target.id == TypeId::Char || target.id == TypeId::NChar) && length < limit)
        text.append(limit - length, ' ');
    return text;
}

} // namespace

std::size_t characterLength(const std::string& text, TypeId type) {
    return isNational(type) ? storage::utf16Length(text) : serverCodePageLength(text);
}

std::optional<std::string> parseDateTime(std::string_view text) {
    auto parsed = parseTemporal(text);
    if (!parsed || parsed->hasOffset)
        return std::nullopt;
    auto held = atPrecision(*parsed, intType(TypeId::DateTime));
    if (!held)
        return std::nullopt;
    return temporalText(*held, intType(TypeId::DateTime));
}

std::optional<Temporal> atPrecision(Temporal value, const SqlType& type) {
    const std::int64_t rounded = roundedTicks(value.ticks, type);
    value.ticks = rounded % kTicksPerDay;
    if (type.id != TypeId::Time)
        value.day += rounded / kTicksPerDay;
    if (type.id != TypeId::DateTimeOffset)
        value = Temporal{value.day, value.ticks, 0, false};
    const auto [first, last] = dayRange(type);
    if (value.day < first || value.day > last ||
        (type.id == TypeId::SmallDateTime && value.day == last && value.ticks >= kLastSmallTicks))
        return std::nullopt;
    if (type.id == TypeId::Time)
        value.day = dayNumber(1900, 1, 1);
    return value;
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
                  static_cast<int>(millis.count()));
    return parseDateTime(buffer).value_or(buffer);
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
        return toFloat(value, target, sourceNational);
    case TypeId::UniqueIdentifier:
        return toGuid(value);
    default:
        if (isTemporal(target.id))
            return toTemporal(value, target, sourceNational);
        return toCharacter(value, target);
    }
}

Value castValue(const Value& value, const SqlType& target, bool sourceNational) {
    if (std::holds_alternative<Null>(value) || !isCharacter(target.id))
        return convertForColumn(value, target, sourceNational);
    // Measured and cut before toCharacter fits it to the code page: fitting keeps every
    // character's length in bytes, '?' for what the code page lacks.
    const bool national = isNational(target.id);
    std::string text = valueText(value);
    auto limit = static_cast<size_t>(target.length);
    if (characterLength(text, target.id) <= limit)
        return toCharacter(text, target);
    // Too long: an integer shows as *, other numbers overflow, text is cut.
    if (std::holds_alternative<std::int64_t>(value))
        return toCharacter(Value{std::string("*")}, target);
    if (std::holds_alternative<double>(value))
        throw overflow(typeName(target.id));
    text.resize(national ? storage::utf16Prefix(text, limit) : serverCodePagePrefix(text, limit));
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
    case TypeId::Char:
    case TypeId::NChar: {
        std::string text = valueText(stored);
        const size_t length = characterLength(text, type.id);
        if (length < static_cast<size_t>(type.length))
            text.append(static_cast<size_t>(type.length) - length, ' ');
        return text;
    }
    default:
        return valueText(stored);
    }
}

} // namespace standin::engine
