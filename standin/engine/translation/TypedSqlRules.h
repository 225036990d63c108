#pragma once

#include "engine/translation/Translator.h"
#include "engine/values/DecimalArithmetic.h"
#include "engine/values/TypeSystem.h"
#include "storage/TextCollation.h"

#include <algorithm>
#include <string>

namespace standin::engine {

// Rules the translator's expressions and built-in functions share.

// Text compares under the server's collation wherever SQLite meets it.
inline const std::string kCollate = std::string(" COLLATE ") + storage::kCollationName;

// The wider of two types; of two date and time types, the one of higher precedence at the
// finer fraction of the two.
inline SqlType widerType(const SqlType& a, const SqlType& b) {
    if (a.id == b.id && (isReal(a) || isSmallMoney(a)))
        return b; // float beside real, money beside smallmoney
    SqlType wider = precedence(a.id) >= precedence(b.id) ? a : b;
    if (hasFractionScale(wider.id) && isTemporal(a.id) && isTemporal(b.id))
        wider.scale = std::max(fractionDigits(a), fractionDigits(b));
    return wider;
}

// The type of a value that may come from either (UNION, CASE, IIF, CHOOSE): the wider, long
// enough for both texts, or a decimal with room for the digits of both numbers.
inline SqlType resultOfBoth(const SqlType& a, const SqlType& b) {
    SqlType result = widerType(a, b);
    if (isCharacter(a.id) && isCharacter(b.id))
        result.length = longerLength(a, b);
    if (result.id == TypeId::Decimal && isNumeric(a.id) && isNumeric(b.id)) {
        const SqlType left = decimalEquivalent(a), right = decimalEquivalent(b);
        const DecimalShape shape =
            combinedShape({left.precision, left.scale}, {right.precision, right.scale});
        result = decimalType(shape.precision, shape.scale);
    }
    return result;
}

// A count or index argument as int, cut and checked as SQL Server converts it (8115).
inline std::string asInt(const TypedSql& value) {
    return Translator::converted("tsql_cast", value, intType(TypeId::Int));
}

inline bool isAggregate(const std::string& name) {
    return name == "COUNT" || name == "COUNT_BIG" || name == "SUM" || name == "AVG" ||
           name == "MIN" || name == "MAX";
}

} // namespace standin::engine
