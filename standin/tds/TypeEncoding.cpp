#include "tds/TypeEncoding.h"

#include "common/CodePage.h"
#include "common/ExactDecimal.h"
#include "common/Messages.h"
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

void writeMoney(ByteWriter& out, const std::string& text) {
    ExactDecimal exact;
    if (parseDecimalText(text, 4, exact) != DecimalParse::Ok || !fitsMoney(exact))
        overflow("money");
    auto bits = static_cast<std::uint64_t>(exact.magnitude);
    if (exact.negative)
        bits = ~bits + 1;
    out.u8(8);
    out.u32le(static_cast<std::uint32_t>(bits >> 32)); // money sends its high half first
    out.u32le(static_cast<std::uint32_t>(bits));
}

// Days from 1900-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysSince1900(int year, int month, int day) {
    auto daysFromCivil = [](std::int64_t y, unsigned m, unsigned d) {
        y -= m <= 2;
        std::int64_t era = (y >= 0 ? y : y - 399) / 400;
        auto yoe = static_cast<unsigned>(y - era * 400);
        unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
        unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
    };
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
           daysFromCivil(1900, 1, 1);
}

void writeDateTime(ByteWriter& out, const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d", &year, &month, &day,
                             &hour, &minute, &second, &millis);
    if (fields < 3 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59 || millis < 0 || hour < 0 || minute < 0 || second < 0)
        throw SqlError(msg::dateConversionFailed());
    // datetime counts time in 1/300 s since midnight.
    std::int64_t ticks = (hour * 3600 + minute * 60 + second) * 300LL + (millis * 3 + 5) / 10;
    out.u8(8);
    out.u32le(
        static_cast<std::uint32_t>(static_cast<std::int32_t>(daysSince1900(year, month, day))));
    out.u32le(static_cast<std::uint32_t>(ticks));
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
    auto bits = static_cast<std::uint64_t>(value);
    for (int k = 0; k < size; ++k)
        out.u8(static_cast<std::uint8_t>(bits >> (8 * k)));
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

// "6F9619FF-8B86-D011-B42D-00C04FC964FF": the first three groups go out little-endian.
void writeGuid(ByteWriter& out, const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size() && bytes.size() < 16;) {
        if (text[i] == '-') {
            ++i;
            continue;
        }
        std::uint8_t byte = 0;
        auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        if (error != std::errc() || end != text.data() + i + 2)
            break;
        bytes.push_back(byte);
        i += 2;
    }
    if (bytes.size() != 16)
        throw SqlError(msg::conversionFailed("nvarchar", text, "uniqueidentifier"));
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::reverse(bytes.begin() + 4, bytes.begin() + 6);
    std::reverse(bytes.begin() + 6, bytes.begin() + 8);
    out.u8(16);
    out.bytes(bytes);
}

} // namespace

void writeTypeInfo(ByteWriter& out, const SqlType& type, TdsVersion version) {
    if (sentAsPlp(type, version)) {
        out.u8(isNational(type.id) ? NVarChar : BigVarChar);
        out.u16le(plpLength);
        out.bytes(serverCollation);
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
        out.u8(8);
        return;
    case TypeId::Float:
        out.u8(FloatN);
        out.u8(static_cast<std::uint8_t>(isReal(type) ? 4 : 8));
        return;
    case TypeId::DateTime:
        out.u8(DateTimeN);
        out.u8(8);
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
        out.bytes(serverCollation);
        return;
    }
}

void writeValue(ByteWriter& out, const SqlType& type, const Value& value, TdsVersion version) {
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
        writeMoney(out, valueText(value));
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
