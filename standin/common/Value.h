#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace standin {

// The SQL Server types the stand-in stores and sends.
enum class TypeId {
    Bit,
    TinyInt,
    SmallInt,
    Int,
    BigInt,
    Decimal, // also NUMERIC: precision and scale
    Money,
    Float,
    DateTime,
    SmallDateTime,
    Date,
    Time,           // scale: digits of the second's fraction, 0 to 7
    DateTime2,      // scale as time
    DateTimeOffset, // scale as time
    Char,           // length in characters
    VarChar,
    NChar,
    NVarChar,
    UniqueIdentifier, // its text "6F9619FF-8B86-D011-B42D-00C04FC964FF", in upper case
    // Only in what the server reports about itself (RESTORE FILELISTONLY), never stored:
    VarBinary, // its bytes as a string
};

struct SqlType {
    TypeId id = TypeId::Int;
    int length = 0;    // character types: declared length in characters
    int precision = 0; // decimal
    int scale = 0;     // decimal; time, datetime2 and datetimeoffset: fraction digits
};

// REAL is a float of 4 bytes, told by its length; FLOAT's is 0 or 8.
inline bool isReal(const SqlType& type) {
    return type.id == TypeId::Float && type.length == 4;
}

// SMALLMONEY is money of 4 bytes, told by its length as REAL is.
inline bool isSmallMoney(const SqlType& type) {
    return type.id == TypeId::Money && type.length == 4;
}

// nchar and nvarchar: UTF-16 text. char and varchar hold only the server's code page, and
// their length counts its bytes, one a character.
inline bool isNational(TypeId id) {
    return id == TypeId::NChar || id == TypeId::NVarChar;
}

// The character types: their values are text of a declared length.
inline bool isCharacter(TypeId id) {
    return id == TypeId::Char || id == TypeId::VarChar || id == TypeId::NChar ||
           id == TypeId::NVarChar;
}

// The date and time types, all held as their text.
inline bool isTemporal(TypeId id) {
    return id == TypeId::DateTime || id == TypeId::SmallDateTime || id == TypeId::Date ||
           id == TypeId::Time || id == TypeId::DateTime2 || id == TypeId::DateTimeOffset;
}

// The types whose scale counts the digits of the second's fraction.
inline bool hasFractionScale(TypeId id) {
    return id == TypeId::Time || id == TypeId::DateTime2 || id == TypeId::DateTimeOffset;
}

// The length of varchar(max) and nvarchar(max), which hold up to 2 GB.
constexpr int kUnlimitedLength = -1;
// The most characters such a value holds: 2 GB of UTF-16.
constexpr std::int64_t kLongestUnlimited = 1073741823;

inline bool isUnlimited(const SqlType& type) {
    return isCharacter(type.id) && type.length == kUnlimitedLength;
}

// Bytes SQL Server gives a decimal/numeric value of the precision, on disk and on the wire.
inline int decimalBytes(int precision) {
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

struct Null {
    bool operator==(const Null&) const = default;
};

// A cell value. Integers (all integer types and bit) as int64_t, float as double, and
// everything else as UTF-8 text: character types, decimal/numeric/money as their canonical
// decimal text ("123.45"), datetime and smalldatetime as "YYYY-MM-DD hh:mm:ss.mmm", date as
// "YYYY-MM-DD", time as "hh:mm:ss.fffffff" (as many digits as its scale, no point for none),
// datetime2 as the date and the time, datetimeoffset as those and " +hh:mm".
using Value = std::variant<Null, std::int64_t, double, std::string>;

struct ColumnInfo {
    std::string name; // UTF-8
    SqlType type;
    bool nullable = true;
};

using Row = std::vector<Value>;

} // namespace standin
