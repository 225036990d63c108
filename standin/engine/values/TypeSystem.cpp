#include "engine/values/TypeSystem.h"

#include "common/AsciiCase.h"
#include "common/Messages.h"
#include "common/TemporalText.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace standin::engine {

namespace {

constexpr int kMaxCharLength = 8000;
constexpr int kMaxNCharLength = 4000;

struct NamedType {
    const char* name;
    TypeId id;
};

constexpr NamedType kTypeNames[] = {
    {"bit", TypeId::Bit},
    {"tinyint", TypeId::TinyInt},
    {"smallint", TypeId::SmallInt},
    {"int", TypeId::Int},
    {"integer", TypeId::Int},
    {"bigint", TypeId::BigInt},
    {"decimal", TypeId::Decimal},
    {"numeric", TypeId::Decimal},
    {"dec", TypeId::Decimal},
    {"money", TypeId::Money},
    {"smallmoney", TypeId::Money},
    {"float", TypeId::Float},
    {"real", TypeId::Float},
    {"datetime", TypeId::DateTime},
    {"smalldatetime", TypeId::SmallDateTime},
    {"date", TypeId::Date},
    {"time", TypeId::Time},
    {"datetime2", TypeId::DateTime2},
    {"datetimeoffset", TypeId::DateTimeOffset},
    {"char", TypeId::Char},
    {"character", TypeId::Char},
    {"varchar", TypeId::VarChar},
    {"nchar", TypeId::NChar},
    {"nvarchar", TypeId::NVarChar},
    {"sysname", TypeId::NVarChar},
    {"text", TypeId::VarChar},
    {"ntext", TypeId::NVarChar},
    {"uniqueidentifier", TypeId::UniqueIdentifier},
};

SqlError sizeTooLarge(int size, const std::string& column, int maximum) {
    return SqlError(msg::columnSizeTooLarge(size, column, maximum));
}

SqlType characterType(TypeId id, const sql::TypeSpec& spec, const std::string& column) {
    int maximum = isNational(id) ? kMaxNCharLength : kMaxCharLength;
    if (spec.name == "sysname")
        return textType(id, 128);
    const bool variable = id == TypeId::VarChar || id == TypeId::NVarChar;
    if (spec.name == "text" || spec.name == "ntext")
        return textType(id, kUnlimitedLength);
    int length = spec.args.empty() ? 1 : spec.args[0];
    if (length == kUnlimitedLength)
        return textType(id, variable ? kUnlimitedLength : maximum);
    if (length > maximum)
        throw sizeTooLarge(length, column, maximum);
    if (length <= 0)
        throw SqlError(msg::zeroLength());
    return textType(id, length);
}

// real, float(1) to float(24) and smallmoney: the four-byte kinds of float and money.
SqlType fourByteFlavour(TypeId id, const sql::TypeSpec& spec) {
    constexpr int kLongestRealMantissa = 24;
    const bool narrow =
        spec.name == "real" || spec.name == "smallmoney" ||
        (spec.name == "float" && !spec.args.empty() && spec.args[0] <= kLongestRealMantissa);
    return SqlType{id, narrow ? 4 : 0, 0, 0};
}

SqlType decimalFromSpec(const sql::TypeSpec& spec, const std::string& column) {
    int precision = spec.args.empty() ? 18 : spec.args[0];
    int scale = spec.args.size() > 1 ? spec.args[1] : 0;
    if (precision < 1 || precision > 38)
        throw SqlError(msg::precisionTooLarge(precision));
    if (scale < 0 || scale > precision)
        throw SqlError(msg::scaleOutOfRange(scale, column, precision));
    return decimalType(precision, scale);
}

// time, datetime2 and datetimeoffset take 0 to 7 digits of the second, 7 unless told.
SqlType fractionFromSpec(TypeId id, const sql::TypeSpec& spec) {
    const int scale = spec.args.empty() ? 7 : spec.args[0];
    if (scale < 0 || scale > 7)
        throw SqlError(msg::invalidTypeScale(scale, spec.name));
    return temporalType(id, scale);
}

} // namespace

SqlType temporalType(TypeId id, int scale) {
    return SqlType{id, 0, 0, hasFractionScale(id) ? scale : 0};
}

int fractionDigits(const SqlType& type) {
    if (hasFractionScale(type.id))
        return type.scale;
    return type.id == TypeId::DateTime ? 3 : 0;
}

SqlType intType(TypeId id) {
    return SqlType{id, 0, 0, 0};
}
SqlType textType(TypeId id, int length) {
    return SqlType{id, length == kUnlimitedLength ? length : std::max(length, 1), 0, 0};
}

int joinedLength(const SqlType& a, const SqlType& b, bool national) {
    if (isUnlimited(a) || isUnlimited(b))
        return kUnlimitedLength;
    return std::min(a.length + b.length, national ? kMaxNCharLength : kMaxCharLength);
}

int longerLength(const SqlType& a, const SqlType& b) {
    if (isUnlimited(a) || isUnlimited(b))
        return kUnlimitedLength;
    return std::max(a.length, b.length);
}
SqlType decimalType(int precision, int scale) {
    return SqlType{TypeId::Decimal, 0, std::clamp(precision, 1, 38), std::clamp(scale, 0, 38)};
}

SqlType decimalEquivalent(const SqlType& type) {
    switch (type.id) {
    case TypeId::Bit:
        return decimalType(1, 0);
    case TypeId::TinyInt:
        return decimalType(3, 0);
    case TypeId::SmallInt:
        return decimalType(5, 0);
    case TypeId::Int:
        return decimalType(10, 0);
    case TypeId::BigInt:
        return decimalType(19, 0);
    case TypeId::Money:
        return decimalType(19, 4);
    default:
        return type;
    }
}

bool isInteger(TypeId id) {
    return id == TypeId::Bit || id == TypeId::TinyInt || id == TypeId::SmallInt ||
           id == TypeId::Int || id == TypeId::BigInt;
}
bool isExactDecimal(TypeId id) {
    return id == TypeId::Decimal || id == TypeId::Money;
}

bool isNumeric(TypeId id) {
    return isInteger(id) || id == TypeId::Decimal || id == TypeId::Money || id == TypeId::Float;
}

int precedence(TypeId id) {
    switch (id) {
    case TypeId::DateTimeOffset:
        return 20;
    case TypeId::DateTime2:
        return 19;
    case TypeId::DateTime:
        return 18;
    case TypeId::SmallDateTime:
        return 17;
    case TypeId::Date:
        return 16;
    case TypeId::Time:
        return 15;
    case TypeId::Float:
        return 14;
    case TypeId::Decimal:
        return 13;
    case TypeId::Money:
        return 12;
    case TypeId::BigInt:
        return 11;
    case TypeId::Int:
        return 10;
    case TypeId::SmallInt:
        return 9;
    case TypeId::TinyInt:
        return 8;
    case TypeId::Bit:
        return 7;
    case TypeId::UniqueIdentifier:
        return 6;
    case TypeId::NVarChar:
        return 5;
    case TypeId::NChar:
        return 4;
    case TypeId::VarChar:
        return 3;
    case TypeId::Char:
        return 2;
    case TypeId::VarBinary:
        return 1;
    }
    return 0;
}

SqlType typeFromSpec(const sql::TypeSpec& spec, const std::string& columnName) {
    auto found = std::find_if(std::begin(kTypeNames), std::end(kTypeNames),
                              [&](const NamedType& t) { return spec.name == t.name; });
    if (found == std::end(kTypeNames))
        throw SqlError(msg::unknownType(spec.name));
    if (isCharacter(found->id))
        return characterType(found->id, spec, columnName);
    if (found->id == TypeId::Decimal)
        return decimalFromSpec(spec, columnName);
    if (hasFractionScale(found->id))
        return fractionFromSpec(found->id, spec);
    if (found->id == TypeId::Float || found->id == TypeId::Money)
        return fourByteFlavour(found->id, spec);
    return intType(found->id);
}

std::string typeName(const SqlType& type) {
    if (isReal(type))
        return "real";
    if (isSmallMoney(type))
        return "smallmoney";
    return typeName(type.id);
}

std::string typeName(TypeId id) {
    switch (id) {
    case TypeId::Bit:
        return "bit";
    case TypeId::TinyInt:
        return "tinyint";
    case TypeId::SmallInt:
        return "smallint";
    case TypeId::Int:
        return "int";
    case TypeId::BigInt:
        return "bigint";
    case TypeId::Decimal:
        return "numeric";
    case TypeId::Money:
        return "money";
    case TypeId::Float:
        return "float";
    case TypeId::DateTime:
        return "datetime";
    case TypeId::SmallDateTime:
        return "smalldatetime";
    case TypeId::Date:
        return "date";
    case TypeId::Time:
        return "time";
    case TypeId::DateTime2:
        return "datetime2";
    case TypeId::DateTimeOffset:
        return "datetimeoffset";
    case TypeId::Char:
        return "char";
    case TypeId::VarChar:
        return "varchar";
    case TypeId::NChar:
        return "nchar";
    case TypeId::NVarChar:
        return "nvarchar";
    case TypeId::UniqueIdentifier:
        return "uniqueidentifier";
    case TypeId::VarBinary:
        return "varbinary";
    }
    return "int";
}

namespace {

// Appended to decimal, money and uniqueidentifier columns: SQLite gives a column whose
// declared type holds "text" text affinity, so their text is kept as written instead of being
// turned into a number (a 15-digit float for decimal text).
constexpr std::string_view kTextAffinity = " text";

} // namespace

std::string declaredType(const SqlType& type) {
    // (max) keeps its length, -1: SQLite takes only a number there.
    if (isCharacter(type.id))
        return typeName(type.id) + "(" + std::to_string(type.length) + ")";
    if (type.id == TypeId::Decimal)
        return "decimal" + std::string(kTextAffinity) + "(" + std::to_string(type.precision) + "," +
               std::to_string(type.scale) + ")";
    if (type.id == TypeId::Money || type.id == TypeId::UniqueIdentifier)
        return typeName(type) + std::string(kTextAffinity);
    if (hasFractionScale(type.id))
        return typeName(type.id) + "(" + std::to_string(type.scale) + ")";
    return typeName(type);
}

std::optional<SqlType> parseDeclaredType(std::string_view declared) {
    std::string lowered = asciiLower(declared);
    if (size_t marker = lowered.find(kTextAffinity); marker != std::string::npos)
        lowered.erase(marker, kTextAffinity.size());
    sql::TypeSpec spec;
    size_t open = lowered.find('(');
    spec.name = lowered.substr(0, open);
    if (open != std::string::npos) {
        std::string_view rest = std::string_view(lowered).substr(open + 1);
        while (!rest.empty() && rest.front() != ')') {
            int value = 0;
            auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
            if (error != std::errc())
                return std::nullopt;
            spec.args.push_back(value);
            rest.remove_prefix(static_cast<size_t>(end - rest.data()));
            if (!rest.empty() && rest.front() == ',')
                rest.remove_prefix(1);
        }
    }
    try {
        return typeFromSpec(spec, "");
    } catch (const SqlError&) {
        return std::nullopt;
    }
}

int storageSize(const SqlType& type) {
    switch (type.id) {
    case TypeId::Bit:
    case TypeId::TinyInt:
        return 1;
    case TypeId::SmallInt:
        return 2;
    case TypeId::Int:
        return 4;
    case TypeId::Decimal:
        return decimalBytes(type.precision);
    case TypeId::Float:
        return isReal(type) ? 4 : 8;
    case TypeId::Money:
        return isSmallMoney(type) ? 4 : 8;
    case TypeId::BigInt:
    case TypeId::DateTime:
        return 8;
    case TypeId::SmallDateTime:
        return 4;
    case TypeId::UniqueIdentifier:
        return 16;
    case TypeId::Date:
        return 3;
    case TypeId::Time:
        return timeBytes(type.scale);
    case TypeId::DateTime2:
        return timeBytes(type.scale) + 3;
    case TypeId::DateTimeOffset:
        return timeBytes(type.scale) + 5;
    default:
        if (isUnlimited(type))
            return -1; // as sys.columns shows (max)
        return isNational(type.id) ? 2 * type.length : type.length;
    }
}

int systemTypeId(const SqlType& type) {
    switch (type.id) {
    case TypeId::Bit:
        return 104;
    case TypeId::TinyInt:
        return 48;
    case TypeId::SmallInt:
        return 52;
    case TypeId::Int:
        return 56;
    case TypeId::BigInt:
        return 127;
    case TypeId::Decimal:
        return 106;
    case TypeId::Money:
        return isSmallMoney(type) ? 122 : 60;
    case TypeId::Float:
        return isReal(type) ? 59 : 62;
    case TypeId::DateTime:
        return 61;
    case TypeId::SmallDateTime:
        return 58;
    case TypeId::Date:
        return 40;
    case TypeId::Time:
        return 41;
    case TypeId::DateTime2:
        return 42;
    case TypeId::DateTimeOffset:
        return 43;
    case TypeId::Char:
        return 175;
    case TypeId::VarChar:
        return 167;
    case TypeId::NChar:
        return 239;
    case TypeId::NVarChar:
        return 231;
    case TypeId::UniqueIdentifier:
        return 36;
    case TypeId::VarBinary:
        return 165;
    }
    return 0;
}

std::string catalogTypeName(const SqlType& type) {
    return type.id == TypeId::Decimal ? "decimal" : typeName(type);
}

int catalogPrecision(const SqlType& type) {
    switch (type.id) {
    case TypeId::Bit:
        return 1;
    case TypeId::TinyInt:
        return 3;
    case TypeId::SmallInt:
        return 5;
    case TypeId::Int:
        return 10;
    case TypeId::BigInt:
        return 19;
    case TypeId::Money:
        return isSmallMoney(type) ? 10 : 19;
    case TypeId::Decimal:
        return type.precision;
    case TypeId::Float:
        return isReal(type) ? 24 : 53;
    default:
        return isTemporal(type.id) ? temporalTextLength(type) : 0;
    }
}

int catalogScale(const SqlType& type) {
    switch (type.id) {
    case TypeId::Decimal:
        return type.scale;
    case TypeId::Money:
        return 4;
    case TypeId::DateTime:
        return 3;
    case TypeId::Time:
    case TypeId::DateTime2:
    case TypeId::DateTimeOffset:
        return type.scale;
    default:
        return 0;
    }
}

int odbcDataType(const SqlType& type, bool odbc3) {
    switch (type.id) {
    case TypeId::Bit:
        return -7;
    case TypeId::TinyInt:
        return -6;
    case TypeId::SmallInt:
        return 5;
    case TypeId::Int:
        return 4;
    case TypeId::BigInt:
        return -5;
    case TypeId::Decimal:
    case TypeId::Money:
        return 3;
    case TypeId::Float:
        return isReal(type) ? 7 : 6;
    case TypeId::DateTime:
    case TypeId::SmallDateTime:
    case TypeId::DateTime2:
        return odbc3 ? 93 : 11;
    case TypeId::Date:
        return odbc3 ? 91 : 9;
    case TypeId::Time:
        return -154;
    case TypeId::DateTimeOffset:
        return -155;
    case TypeId::Char:
        return 1;
    case TypeId::VarChar:
        return 12;
    case TypeId::NChar:
        return -8;
    case TypeId::NVarChar:
        return -9;
    case TypeId::UniqueIdentifier:
        return -11;
    case TypeId::VarBinary:
        return -3;
    }
    return 0;
}

} // namespace standin::engine
