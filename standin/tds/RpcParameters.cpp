#include "tds/RpcParameters.h"

#include "common/CodePage.h"
#include "common/ExactDecimal.h"
#include "common/GuidText.h"
#include "common/Messages.h"
#include "common/TemporalText.h"
#include "tds/Collation.h"
#include "tds/ProtocolError.h"
#include "tds/Utf16.h"

#include <algorithm>
#include <cstring>

namespace standin::tds {

namespace {

// TYPE_INFO type codes a client may send.
enum WireType : std::uint8_t {
    NullType = 0x1F,
    Int1 = 0x30,
    Bit = 0x32,
    Int2 = 0x34,
    Int4 = 0x38,
    DateTim4 = 0x3A,
    Flt4 = 0x3B,
    Money = 0x3C,
    DateTime = 0x3D,
    Flt8 = 0x3E,
    Money4 = 0x7A,
    Int8 = 0x7F,
    Guid = 0x24,
    IntN = 0x26,
    Date = 0x28,
    Time = 0x29,
    DateTime2 = 0x2A,
    DateTimeOffset = 0x2B,
    BitN = 0x68,
    DecimalN = 0x6A,
    NumericN = 0x6C,
    FltN = 0x6D,
    MoneyN = 0x6E,
    DateTimeN = 0x6F,
    Text = 0x23,
    NText = 0x63,
    BigVarChar = 0xA7,
    BigChar = 0xAF,
    NVarChar = 0xE7,
    NChar = 0xEF,
};

constexpr std::uint16_t plpMarker = 0xFFFF;
constexpr std::uint64_t plpNull = ~0ULL;

// Thrown while one parameter is decoded; readRpcParameter turns them into SQL Server's
// errors for that parameter (8016, 8023), which fail the request and keep the session.
struct BadLength {};
struct BadValue {
    const char* typeName;
};

void requireLength(bool sound) {
    if (!sound)
        throw BadLength{};
}

void requireValue(bool sound, const char* typeName) {
    if (!sound)
        throw BadValue{typeName};
}

std::int64_t signedLe(std::span<const std::uint8_t> bytes) {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bits |= static_cast<std::uint64_t>(bytes[k]) << (8 * k);
    int shift = 64 - 8 * static_cast<int>(bytes.size());
    return static_cast<std::int64_t>(bits << shift) >> shift;
}

std::uint64_t unsignedLe(std::span<const std::uint8_t> bytes) {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bits |= static_cast<std::uint64_t>(bytes[k]) << (8 * k);
    return bits;
}

std::string moneyText(std::int64_t tenThousandths) {
    bool negative = tenThousandths < 0;
    auto magnitude = static_cast<unsigned __int128>(
        negative ? -static_cast<__int128>(tenThousandths) : tenThousandths);
    return decimalText(ExactDecimal{negative, magnitude, 4});
}

// A date and time parameter as the text its type keeps.
std::string temporalParameter(std::int64_t daysSince0001, std::int64_t ticks, const SqlType& type,
                              int offsetMinutes = 0) {
    return temporalText(Temporal{daysSince0001, ticks, offsetMinutes, true}, type);
}

constexpr std::int64_t days0001To1900 = 693'595;

// datetime: days from 1900-01-01 (1753-01-01 to 9999-12-31), then 1/300 s of the day.
std::string dateTime8Text(std::span<const std::uint8_t> bytes) {
    std::int64_t days = signedLe(bytes.first(4));
    std::int64_t ticks = static_cast<std::int64_t>(unsignedLe(bytes.subspan(4, 4)));
    requireValue(days >= -53'690 && days <= kLastDay - days0001To1900 && ticks < 300 * 86'400,
                 "datetime");
    // 1/300 s to the millisecond, as datetime shows it.
    const std::int64_t milliseconds = (ticks * 10 + 1) / 3;
    return temporalParameter(days0001To1900 + days, milliseconds * (kTicksPerSecond / 1000),
                             SqlType{TypeId::DateTime});
}

// smalldatetime: days from 1900-01-01 (to 2079-06-06, all a 16-bit count reaches), minutes.
std::string dateTime4Text(std::span<const std::uint8_t> bytes) {
    auto days = static_cast<std::int64_t>(unsignedLe(bytes.first(2)));
    auto minutes = static_cast<std::int64_t>(unsignedLe(bytes.subspan(2, 2)));
    requireValue(minutes < 24 * 60, "smalldatetime");
    return temporalParameter(days0001To1900 + days, minutes * 60 * kTicksPerSecond,
                             SqlType{TypeId::SmallDateTime});
}

// The time part of TIME, DATETIME2 and DATETIMEOFFSET: units of 10^-scale seconds, less
// than one day; in 100 ns ticks.
std::int64_t timeTicks(std::span<const std::uint8_t> bytes, int scale, const char* typeName) {
    std::int64_t units = static_cast<std::int64_t>(unsignedLe(bytes));
    std::int64_t unitsPerSecond = 1;
    for (int k = 0; k < scale; ++k)
        unitsPerSecond *= 10;
    requireValue(units < 86'400 * unitsPerSecond, typeName);
    return units * (kTicksPerSecond / unitsPerSecond);
}

std::int64_t daysSince0001(std::span<const std::uint8_t> bytes, const char* typeName) {
    auto days = static_cast<std::int64_t>(unsignedLe(bytes));
    requireValue(days <= kLastDay, typeName);
    return days;
}

std::vector<std::uint8_t> plpBytes(ByteReader& in, bool& isNull) {
    std::uint64_t total = in.u64le();
    std::vector<std::uint8_t> bytes;
    isNull = total == plpNull;
    if (isNull)
        return bytes;
    for (std::uint32_t chunk; (chunk = in.u32le()) != 0;) {
        auto data = in.bytes(chunk);
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    return bytes;
}

SqlType typeOf(TypeId id, int length = 0, int precision = 0, int scale = 0) {
    return SqlType{id, length, precision, scale};
}

TypeId integerType(std::size_t size) {
    switch (size) {
    case 1:
        return TypeId::TinyInt;
    case 2:
        return TypeId::SmallInt;
    case 4:
        return TypeId::Int;
    default:
        return TypeId::BigInt;
    }
}

// A fixed-length type: no length in TYPE_INFO nor before the value.
void readFixed(ByteReader& in, std::uint8_t wire, BatchParameter& p) {
    switch (wire) {
    case NullType:
        p.type = typeOf(TypeId::Int);
        return;
    case Int1:
    case Int2:
    case Int4:
    case Int8: {
        std::size_t size = wire == Int1 ? 1 : wire == Int2 ? 2 : wire == Int4 ? 4 : 8;
        p.type = typeOf(integerType(size));
        auto bytes = in.bytes(size);
        p.value = size == 1 ? static_cast<std::int64_t>(bytes[0]) : signedLe(bytes);
        return;
    }
    case Bit:
        p.type = typeOf(TypeId::Bit);
        p.value = std::int64_t{in.u8() != 0};
        return;
    case Flt4: {
        std::uint32_t bits = in.u32le();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        p.type = typeOf(TypeId::Float, 4);
        p.value = static_cast<double>(value);
        return;
    }
    case Flt8: {
        std::uint64_t bits = in.u64le();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        p.type = typeOf(TypeId::Float);
        p.value = value;
        return;
    }
    case Money: {
        std::int64_t high = static_cast<std::int32_t>(in.u32le());
        std::uint32_t low = in.u32le();
        p.type = typeOf(TypeId::Money);
        p.value =
            moneyText(static_cast<std::int64_t>(static_cast<std::uint64_t>(high) << 32 | low));
        return;
    }
    case Money4:
        p.type = typeOf(TypeId::Money, 4);
        p.value = moneyText(static_cast<std::int32_t>(in.u32le()));
        return;
    case DateTime:
        p.type = typeOf(TypeId::DateTime);
        p.value = dateTime8Text(in.bytes(8));
        return;
    case DateTim4:
        p.type = typeOf(TypeId::SmallDateTime);
        p.value = dateTime4Text(in.bytes(4));
        return;
    default:
        throw SqlError(msg::notSupported("A parameter of this type"));
    }
}

const char* timeTypeName(std::uint8_t wire) {
    return wire == Time ? "time" : wire == DateTime2 ? "datetime2" : "datetimeoffset";
}

// A nullable type whose value is preceded by a one-byte length (0: NULL).
void readByteLength(ByteReader& in, std::uint8_t wire, BatchParameter& p) {
    std::size_t maxLength = wire == Date ? 3 : in.u8();
    int precision = 0, scale = 0;
    if (wire == DecimalN || wire == NumericN) {
        precision = in.u8();
        scale = in.u8();
    }
    if (wire == Time || wire == DateTime2 || wire == DateTimeOffset) {
        scale = static_cast<int>(maxLength);
        requireLength(scale <= 7);
    }
    std::size_t length = in.u8();
    auto bytes = in.bytes(length);
    switch (wire) {
    case IntN:
        requireLength((maxLength == 1 || maxLength == 2 || maxLength == 4 || maxLength == 8) &&
                      (length == 0 || length == maxLength));
        p.type = typeOf(integerType(maxLength));
        if (length > 0)
            p.value = length == 1 ? static_cast<std::int64_t>(bytes[0]) : signedLe(bytes);
        return;
    case BitN:
        requireLength(maxLength == 1 && length <= 1);
        p.type = typeOf(TypeId::Bit);
        if (length > 0)
            p.value = std::int64_t{bytes[0] != 0};
        return;
    case FltN:
    case MoneyN:
    case DateTimeN: {
        requireLength((maxLength == 4 || maxLength == 8) &&
                      (length == 0 || length == 4 || length == 8));
        bool narrow = length == 4;
        std::uint8_t fixed = wire == FltN     ? (narrow ? Flt4 : Flt8)
                             : wire == MoneyN ? (narrow ? Money4 : Money)
                                              : (narrow ? DateTim4 : DateTime);
        if (length > 0) {
            ByteReader value(bytes);
            readFixed(value, fixed, p);
        }
        p.type = typeOf(wire == FltN     ? TypeId::Float
                        : wire == MoneyN ? TypeId::Money
                        : maxLength == 4 ? TypeId::SmallDateTime
                                         : TypeId::DateTime,
                        wire != DateTimeN && maxLength == 4 ? 4 : 0);
        return;
    }
    case DecimalN:
    case NumericN: {
        const char* typeName = wire == DecimalN ? "decimal" : "numeric";
        requireLength(precision >= 1 && precision <= 38 && length <= 17 && length != 1);
        requireValue(scale <= precision, typeName);
        p.type = typeOf(TypeId::Decimal, 0, precision, scale);
        if (length > 0) {
            unsigned __int128 magnitude = 0;
            for (std::size_t k = length; k > 1; --k)
                magnitude = magnitude << 8 | bytes[k - 1];
            ExactDecimal value{bytes[0] == 0, magnitude, scale};
            requireValue(fitsPrecision(value, precision), typeName);
            p.value = decimalText(value);
        }
        return;
    }
    case Guid:
        requireLength(maxLength == 16 && (length == 0 || length == 16));
        p.type = typeOf(TypeId::UniqueIdentifier);
        if (length == 16)
            p.value = guidTextOfBytes(bytes.first<16>());
        return;
    case Date:
        requireLength(length == 0 || length == 3);
        p.type = typeOf(TypeId::Date);
        if (length == 3)
            p.value = temporalParameter(daysSince0001(bytes, "date"), 0, p.type);
        return;
    default: { // TIME, DATETIME2, DATETIMEOFFSET: the last in UTC, then its offset
        const char* typeName = timeTypeName(wire);
        const std::size_t time = static_cast<std::size_t>(timeBytes(scale));
        const std::size_t date = wire == Time ? 0 : 3;
        const std::size_t offset = wire == DateTimeOffset ? 2 : 0;
        requireLength(length == 0 || length == time + date + offset);
        p.type = typeOf(wire == Time        ? TypeId::Time
                        : wire == DateTime2 ? TypeId::DateTime2
                                            : TypeId::DateTimeOffset,
                        0, 0, scale);
        if (length == 0)
            return;
        Temporal value{wire == Time ? days0001To1900
                                    : daysSince0001(bytes.subspan(time, 3), typeName),
                       timeTicks(bytes.first(time), scale, typeName), 0, true};
        if (offset > 0) {
            const auto minutes = static_cast<int>(signedLe(bytes.subspan(time + date, 2)));
            requireValue(minutes >= -14 * 60 && minutes <= 14 * 60, typeName);
            value = fromUtc(value, minutes);
        }
        p.value = temporalText(value, p.type);
        return;
    }
    }
}

// Character types: a two-byte maximum length (or PLP), a collation, then the value.
void readCharacter(ByteReader& in, std::uint8_t wire, BatchParameter& p) {
    bool national = wire == NVarChar || wire == NChar || wire == NText;
    bool isLong = wire == Text || wire == NText;
    std::uint32_t maxLength = isLong ? in.u32le() : in.u16le();
    // The bytes of char, varchar and text are in the code page of the collation sent with them.
    const int codePage = collationCodePage(in.bytes(5).first<5>());
    std::vector<std::uint8_t> bytes;
    bool isNull = false;
    if (isLong) {
        std::uint32_t length = in.u32le();
        isNull = length == 0xFFFFFFFF;
        if (!isNull) {
            auto data = in.bytes(length);
            bytes.assign(data.begin(), data.end());
        }
    } else if (maxLength == plpMarker) {
        bytes = plpBytes(in, isNull);
    } else {
        std::uint16_t length = in.u16le();
        isNull = length == 0xFFFF;
        if (!isNull) {
            requireLength(length <= maxLength);
            auto data = in.bytes(length);
            bytes.assign(data.begin(), data.end());
        }
    }
    requireLength(!national || bytes.size() % 2 == 0);
    bool fixed = wire == NChar || wire == BigChar;
    // PLP and the old long types are the (max) types: they hold any length, as a variable
    // of the same type does.
    const bool unlimited = isLong || maxLength == plpMarker;
    std::size_t declared = national ? maxLength / 2 : maxLength;
    std::size_t characters = std::max<std::size_t>(
        {declared, national ? bytes.size() / 2 : bytes.size(), std::size_t{1}});
    p.type = typeOf(national ? (fixed && !unlimited ? TypeId::NChar : TypeId::NVarChar)
                             : (fixed && !unlimited ? TypeId::Char : TypeId::VarChar),
                    unlimited ? kUnlimitedLength : static_cast<int>(characters));
    if (!isNull)
        p.value = national ? utf16leToUtf8(bytes) : fromCodePage(bytes, codePage);
}

void readValue(ByteReader& in, std::uint8_t wire, BatchParameter& p) {
    switch (wire) {
    case NullType:
    case Int1:
    case Bit:
    case Int2:
    case Int4:
    case Int8:
    case Flt4:
    case Flt8:
    case Money:
    case Money4:
    case DateTime:
    case DateTim4:
        readFixed(in, wire, p);
        break;
    case IntN:
    case BitN:
    case FltN:
    case MoneyN:
    case DateTimeN:
    case DecimalN:
    case NumericN:
    case Guid:
    case Date:
    case Time:
    case DateTime2:
    case DateTimeOffset:
        readByteLength(in, wire, p);
        break;
    case BigVarChar:
    case BigChar:
    case NVarChar:
    case NChar:
    case Text:
    case NText:
        readCharacter(in, wire, p);
        break;
    default:
        throw SqlError(msg::notSupported("A parameter of this type"));
    }
}

} // namespace

RpcParameter readRpcParameter(ByteReader& in, int number) {
    RpcParameter result;
    BatchParameter& p = result.parameter;
    std::size_t nameLength = in.u8();
    std::string name = utf16leToUtf8(in.bytes(nameLength * 2));
    p.name = !name.empty() && name.front() == '@' ? name.substr(1) : name;
    result.output = (in.u8() & 0x01) != 0;
    p.value = Null{};
    std::uint8_t wire = in.u8();
    try {
        readValue(in, wire, p);
    } catch (const BadLength&) {
        throw SqlError(msg::rpcParameterLength(number, name, wire));
    } catch (const BadValue& bad) {
        throw SqlError(msg::rpcParameterValue(number, name, bad.typeName));
    }
    return result;
}

} // namespace standin::tds
