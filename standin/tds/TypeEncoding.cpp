#include "tds/TypeEncoding.h"

#include "common/CodePage.h"
#include "common/ExactDecimal.h"
#include "common/GuidText.h"
#include "common/Messages.h"
#include "common/ServerCollation.h"
#include "common/TemporalText.h"
#include "common/ValueText.h"
#include "tds/Collation.h"
#include "tds/Utf16.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace standin::tds {

namespace {

enum WireType : std::uint8_t {
    Guid = 0x24,
    IntN = 0x26,
    DateN = 0x28,
    TimeN = 0x29,
    DateTime2N = 0x2A,
    DateTimeOffsetN = 0x2B,
    BitN = 0x68,
    DecimalN = 0x6A,
    FloatN = 0x6D,
    MoneyN = 0x6E,
    DateTimeN = 0x6F,
    BigVarBinary = 0xA5,
    BigVarChar = 0xA7,
    BigChar = 0xAF,
    NVarChar = 0xE7,
    NChar = 0xEF,
};

// Longest non-PLP character value, in bytes.
constexpr int maxCharacterBytes = 8000;
// The maximum length that announces a PLP value, and the total length of a NULL one.
constexpr std::uint16_t plpLength = 0xFFFF;
constexpr std::uint64_t plpNull = ~0ULL;

int integerSize(TypeId id) {
    switch (id) {
    case TypeId::TinyInt:
        return 1;
    case TypeId::SmallInt:
        return 2;
    case TypeId::Int:
        return 4;
    default:
        return 8;
    }
}

int clampedPrecision(const SqlType& type) {
    return type.precision < 1 ? 18 : type.precision > 38 ? 38 : type.precision;
}

int clampedScale(const SqlType& type) {
    int scale = type.scale < 0 ? 0 : type.scale;
    return scale > clampedPrecision(type) ? clampedPrecision(type) : scale;
}

// The declared length in bytes: UTF-16 for the national types, the server's code page
// (a byte a character) for char and varchar.
int declaredBytes(const SqlType& type) {
    return isNational(type.id) ? type.length * 2 : type.length;
}

int characterBytes(const SqlType& type) {
    int bytes = type.length <= 0 ? maxCharacterBytes : declaredBytes(type);
    return bytes > maxCharacterBytes ? maxCharacterBytes : bytes;
}

bool sentAsPlp(const SqlType& type, TdsVersion version) {
    return hasWideFields(version) && isCharacter(type.id) &&
           (isUnlimited(type) || declaredBytes(type) > maxCharacterBytes);
}

void writeBytes(ByteWriter& out, const std::string& bytes) {
    out.bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// PLP: the total length, the value as one chunk, and the empty chunk that ends it.
void writePlpText(ByteWriter& out, const SqlType& type, const std::string& text) {
    const bool national = isNational(type.id);
    const std::string single = national ? std::string() : toServerCodePage(text);
    const std::size_t bytes = national ? utf16Length(text) * 2 : single.size();
    out.u64le(bytes);
    if (bytes > 0) {
        out.u32le(static_cast<std::uint32_t>(bytes));
        if (national)
            out.utf16(text);
        else
            writeBytes(out, single);
    }
    out.u32le(0);
}

[[noreturn]] void overflow(const char* typeName) {
    throw SqlError(msg::arithmeticOverflow("expression", typeName));
}

// Decimal text ("-123.45") at the column's scale, rounded half away from zero.
void writeDecimal(ByteWriter& out, const SqlType& type, const std::string& text) {
    const int precision = clampedPrecision(type);
    ExactDecimal exact;
    if (parseDecimalText(text, clampedScale(type), exact) != DecimalParse::Ok ||
        !fitsPrecision(exact, precision))
        overflow("numeric");
    int size = decimalBytes(precision);
    out.u8(static_cast<std::uint8_t>(size));
    out.u8(exact.negative && exact.magnitude != 0 ? 0 : 1);
    for (int k = 0; k < size - 1; ++k)
        out.u8(static_cast<std::uint8_t>(exact.magnitude >> (8 * k)));
}

void writeMoney(ByteWriter& out, const SqlType& type, const std::string& text) {
    const bool small = isSmallMoney(type);
    ExactDecimal exact;
    if (parseDecimalText(text, 4, exact) != DecimalParse::Ok || !fitsMoney(exact, small ? 4 : 8))
        overflow(small ? "smallmoney" : "money");
    auto bits = static_cast<std::uint64_t>(exact.magnitude);
    if (exact.negative)
        bits = ~bits + 1;
    out.u8(small ? 4 : 8);
    if (!small)
        out.u32le(static_cast<std::uint32_t>(bits >> 32)); // money sends its high half first
    out.u32le(static_cast<std::uint32_t>(bits));
}

// The date and time types from 7.3 on; before it they go out as their text in nvarchar, as
// SQL Server sends them to older clients (datetime and smalldatetime excepted).
bool sentAsText(const SqlType& type, TdsVersion version) {
    return !hasDateTypes(version) && (type.id == TypeId::Date || hasFractionScale(type.id));
}

Temporal storedTemporal(const std::string& text) {
    auto parsed = parseTemporal(text);
    if (!parsed)
        throw SqlError(msg::dateConversionFailed());
    return *parsed;
}

std::int64_t daysSince1900(const Temporal& value) {
    return value.day - dayNumber(1900, 1, 1);
}

void writeUnsigned(ByteWriter& out, std::uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k)
        out.u8(static_cast<std::uint8_t>(value >> (8 * k)));
}

// datetime counts time in 1/300 s since midnight.
void writeDateTime(ByteWriter& out, const std::string& text) {
    const Temporal value = storedTemporal(text);
    out.u8(8);
    out.u32le(static_cast<std::uint32_t>(static_cast<std::int32_t>(daysSince1900(value))));
    out.u32le(static_cast<std::uint32_t>(dateTimeUnits(value.ticks)));
}

// smalldatetime: days from 1900-01-01 and minutes of the day, two bytes each.
void writeSmallDateTime(ByteWriter& out, const std::string& text) {
    const Temporal value = storedTemporal(text);
    out.u8(4);
    out.u16le(static_cast<std::uint16_t>(daysSince1900(value)));
    out.u16le(static_cast<std::uint16_t>(value.ticks / (60 * kTicksPerSecond)));
}

// time, date, datetime2 and datetimeoffset: the time of day in units of the scale, the days
// from 0001-01-01 in three bytes, the offset in minutes; datetimeoffset's day and time in UTC.
void writeNewDateTime(ByteWriter& out, const SqlType& type, const std::string& text) {
    const Temporal local = storedTemporal(text);
    const Temporal value = type.id == TypeId::DateTimeOffset ? toUtc(local) : local;
    const bool withTime = type.id != TypeId::Date;
    const bool withDate = type.id != TypeId::Time;
    const bool withOffset = type.id == TypeId::DateTimeOffset;
    const int timeSize = timeBytes(type.scale);
    out.u8(static_cast<std::uint8_t>((withTime ? timeSize : 0) + (withDate ? 3 : 0) +
                                     (withOffset ? 2 : 0)));
    if (withTime) {
        std::int64_t units = value.ticks;
        for (int k = type.scale; k < 7; ++k)
            units /= 10;
        writeUnsigned(out, static_cast<std::uint64_t>(units), timeSize);
    }
    if (withDate)
        writeUnsigned(out, static_cast<std::uint64_t>(value.day), 3);
    if (withOffset)
        out.u16le(static_cast<std::uint16_t>(static_cast<std::int16_t>(local.offsetMinutes)));
}

// A value longer than its column could announce is refused rather than cut: without PLP a
// national character value carries at most 4000 UTF-16 code units (a character outside the
// basic plane counts as two of them), a char or varchar value 8000 bytes of the code page.
void writeCharacter(ByteWriter& out, const SqlType& type, const std::string& text) {
    const auto limit = static_cast<std::size_t>(characterBytes(type));
    if (isNational(type.id)) {
        std::size_t units = utf16Length(text);
        if (units * 2 > limit)
            throw SqlError(msg::truncated());
        out.u16le(static_cast<std::uint16_t>(units * 2));
        out.utf16(text);
        return;
    }
    const std::string bytes = toServerCodePage(text);
    if (bytes.size() > limit)
        throw SqlError(msg::truncated());
    out.u16le(static_cast<std::uint16_t>(bytes.size()));
    writeBytes(out, bytes);
}

std::uint8_t characterWireType(TypeId id) {
    switch (id) {
    case TypeId::Char:
        return BigChar;
    case TypeId::VarChar:
        return BigVarChar;
    case TypeId::NChar:
        return NChar;
    default:
        return NVarChar;
    }
}

void writeInteger(ByteWriter& out, int size, std::int64_t value) {
    out.u8(static_cast<std::uint8_t>(size));
    writeUnsigned(out, static_cast<std::uint64_t>(value), size);
}

std::int64_t asInteger(const Value& value) {
    if (auto* integer = std::get_if<std::int64_t>(&value))
        return *integer;
    if (auto* real = std::get_if<double>(&value))
        return static_cast<std::int64_t>(*real);
    std::int64_t parsed = 0;
    const std::string& text = std::get<std::string>(value);
    auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc())
        throw SqlError(msg::conversionFailed("varchar", text, "int"));
    return parsed;
}

double asDouble(const Value& value) {
    if (auto* integer = std::get_if<std::int64_t>(&value))
        return static_cast<double>(*integer);
    if (auto* real = std::get_if<double>(&value))
        return *real;
    return std::strtod(std::get<std::string>(value).c_str(), nullptr);
}

// A uniqueidentifier goes out in SQL Server's byte layout. Text reaches here unconverted only
// from an expression whose other branch was a GUID (ISNULL(@g, 'text')); it converts as CAST
// would convert it.
void writeGuid(ByteWriter& out, const std::string& text) {
    const auto canonical = parseGuidText(text);
    if (!canonical)
        throw SqlError(msg::guidConversionFailed());
    out.u8(16);
    out.bytes(guidBytes(*canonical));
}

} // namespace

void writeTypeInfo(ByteWriter& out, const SqlType& type, TdsVersion version) {
    if (sentAsText(type, version)) {
        out.u8(NVarChar);
        out.u16le(static_cast<std::uint16_t>(2 * temporalTextLength(type)));
        out.bytes(serverCollation().wire);
        return;
    }
    if (sentAsPlp(type, version)) {
        out.u8(isNational(type.id) ? NVarChar : BigVarChar);
        out.u16le(plpLength);
        out.bytes(serverCollation().wire);
        return;
    }
    switch (type.id) {
    case TypeId::Bit:
        out.u8(BitN);
        out.u8(1);
        return;
    case TypeId::TinyInt:
    case TypeId::SmallInt:
    case TypeId::Int:
    case TypeId::BigInt:
        out.u8(IntN);
        out.u8(static_cast<std::uint8_t>(integerSize(type.id)));
        return;
    case TypeId::Decimal:
        out.u8(DecimalN);
        out.u8(static_cast<std::uint8_t>(decimalBytes(clampedPrecision(type))));
        out.u8(static_cast<std::uint8_t>(clampedPrecision(type)));
        out.u8(static_cast<std::uint8_t>(clampedScale(type)));
        return;
    case TypeId::Money:
        out.u8(MoneyN);
        out.u8(isSmallMoney(type) ? 4 : 8);
        return;
    case TypeId::Float:
        out.u8(FloatN);
        out.u8(static_cast<std::uint8_t>(isReal(type) ? 4 : 8));
        return;
    case TypeId::DateTime:
    case TypeId::SmallDateTime:
        out.u8(DateTimeN);
        out.u8(type.id == TypeId::DateTime ? 8 : 4);
        return;
    case TypeId::Date:
        out.u8(DateN);
        return;
    case TypeId::Time:
    case TypeId::DateTime2:
    case TypeId::DateTimeOffset:
        out.u8(type.id == TypeId::Time        ? TimeN
               : type.id == TypeId::DateTime2 ? DateTime2N
                                              : DateTimeOffsetN);
        out.u8(static_cast<std::uint8_t>(type.scale));
        return;
    case TypeId::UniqueIdentifier:
        out.u8(Guid);
        out.u8(16);
        return;
    case TypeId::VarBinary:
        out.u8(BigVarBinary);
        out.u16le(static_cast<std::uint16_t>(std::clamp(type.length, 1, maxCharacterBytes)));
        return;
    case TypeId::Char:
    case TypeId::NChar:
    case TypeId::VarChar:
    case TypeId::NVarChar:
        out.u8(characterWireType(type.id));
        out.u16le(static_cast<std::uint16_t>(characterBytes(type)));
        out.bytes(serverCollation().wire);
        return;
    }
}

void writeValue(ByteWriter& out, const SqlType& type, const Value& value, TdsVersion version) {
    if (sentAsText(type, version)) {
        if (std::holds_alternative<Null>(value))
            out.u16le(0xFFFF);
        else
            writeCharacter(out, SqlType{TypeId::NVarChar, temporalTextLength(type)},
                           valueText(value));
        return;
    }
    if (sentAsPlp(type, version)) {
        if (std::holds_alternative<Null>(value))
            out.u64le(plpNull);
        else
            writePlpText(out, type, valueText(value));
        return;
    }
    if (std::holds_alternative<Null>(value)) {
        if (isCharacter(type.id) || type.id == TypeId::VarBinary)
            out.u16le(0xFFFF);
        else
            out.u8(0);
        return;
    }
    switch (type.id) {
    case TypeId::Bit:
        writeInteger(out, 1, asInteger(value) != 0 ? 1 : 0);
        return;
    case TypeId::TinyInt:
    case TypeId::SmallInt:
    case TypeId::Int:
    case TypeId::BigInt:
        writeInteger(out, integerSize(type.id), asInteger(value));
        return;
    case TypeId::Decimal:
        writeDecimal(out, type, valueText(value));
        return;
    case TypeId::Money:
        writeMoney(out, type, valueText(value));
        return;
    case TypeId::Float: {
        if (isReal(type)) {
            auto single = static_cast<float>(asDouble(value));
            std::uint32_t bits = 0;
            std::memcpy(&bits, &single, sizeof bits);
            out.u8(4);
            out.u32le(bits);
            return;
        }
        double real = asDouble(value);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &real, sizeof bits);
        out.u8(8);
        out.u64le(bits);
        return;
    }
    case TypeId::DateTime:
        writeDateTime(out, valueText(value));
        return;
    case TypeId::SmallDateTime:
        writeSmallDateTime(out, valueText(value));
        return;
    case TypeId::Date:
    case TypeId::Time:
    case TypeId::DateTime2:
    case TypeId::DateTimeOffset:
        writeNewDateTime(out, type, valueText(value));
        return;
    case TypeId::UniqueIdentifier:
        writeGuid(out, valueText(value));
        return;
    case TypeId::VarBinary: {
        const std::string bytes = valueText(value);
        out.u16le(static_cast<std::uint16_t>(bytes.size()));
        writeBytes(out, bytes);
        return;
    }
    case TypeId::Char:
    case TypeId::NChar:
    case TypeId::VarChar:
    case TypeId::NVarChar:
        writeCharacter(out, type, valueText(value));
        return;
    }
}

} // namespace standin::tds
