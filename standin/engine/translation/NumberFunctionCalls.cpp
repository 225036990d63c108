#include "common/AsciiCase.h"
#include "common/Messages.h"
#include "engine/translation/Translator.h"
#include "engine/translation/TypedSqlRules.h"
#include "engine/values/TypeSystem.h"

#include <numbers>

namespace standin::engine {

namespace {

using sql::Expr;

// ROUND, FLOOR, CEILING and SIGN refuse text, where SQL Server would not guess a type.
void requireNumber(const TypedSql& value, const std::string& function) {
    if (!isNumeric(value.type.id) && !value.isNullLiteral)
        throw SqlError(msg::invalidArgumentType(typeName(value.type.id), 1, asciiLower(function)));
}

// The integer types give int, bigint stays bigint.
SqlType widenedInteger(const SqlType& type) {
    return isInteger(type.id) && type.id != TypeId::BigInt ? intType(TypeId::Int) : type;
}

std::string asFloat(const TypedSql& value) {
    return "CAST(" + value.sql + " AS REAL)";
}

} // namespace

// Exact decimals keep every digit: the sign decides, not a float.
TypedSql Translator::absolute(const Expr&, const Arguments& args) {
    const TypedSql& value = args[0];
    if (isExactDecimal(value.type.id))
        return TypedSql{"(CASE WHEN tsql_sign(" + value.sql + ") < 0 THEN tsql_dec_neg(" +
                            value.sql + ") ELSE " + value.sql + " END)",
                        value.type, value.nullable};
    return TypedSql{"abs(" + value.sql + ")", value.type, value.nullable};
}

// ROUND(number, places[, truncate]) keeps the number's type: a decimal that no longer fits
// its precision is 8115, as ROUND(999.9, 0) is there.
TypedSql Translator::rounded(const Expr& expr, const Arguments& args) {
    requireNumber(args[0], expr.op);
    SqlType type = widenedInteger(args[0].type);
    std::string sql = "tsql_round(" + args[0].sql + ", " + args[1].sql;
    if (args.size() > 2)
        sql += ", " + args[2].sql;
    sql += ")";
    return TypedSql{converted("tsql_cast", TypedSql{sql, type}, type), type};
}

// FLOOR and CEILING: a decimal(p, s) gives decimal(p, 0).
TypedSql Translator::wholeNumber(const Expr& expr, const Arguments& args) {
    requireNumber(args[0], expr.op);
    SqlType type = widenedInteger(args[0].type);
    if (type.id == TypeId::Decimal)
        type.scale = 0;
    std::string sql = (expr.op == "FLOOR" ? "tsql_floor(" : "tsql_ceiling(") + args[0].sql + ")";
    return TypedSql{converted("tsql_cast", TypedSql{sql, type}, type), type};
}

TypedSql Translator::sign(const Expr& expr, const Arguments& args) {
    requireNumber(args[0], expr.op);
    SqlType type = widenedInteger(args[0].type);
    if (type.id == TypeId::Decimal)
        type.precision = std::max(type.precision, type.scale + 1);
    TypedSql sign{"tsql_sign(" + args[0].sql + ")", intType(TypeId::Int)};
    return TypedSql{converted("tsql_cast", sign, type), type};
}

// POWER computes in float and gives the first argument's type: decimals at precision 38,
// text as float.
TypedSql Translator::power(const Expr&, const Arguments& args) {
    SqlType type = widenedInteger(args[0].type);
    if (type.id == TypeId::Decimal)
        type.precision = 38;
    if (!isNumeric(type.id))
        type = intType(TypeId::Float);
    TypedSql result{"tsql_power(" + asFloat(args[0]) + ", " + asFloat(args[1]) + ")",
                    intType(TypeId::Float)};
    return TypedSql{converted("tsql_cast", result, type), type};
}

TypedSql Translator::floatFunction(const Expr& expr, const Arguments& args) {
    const SqlType type = intType(TypeId::Float);
    if (expr.op == "PI")
        return TypedSql{bind(std::numbers::pi), type, false};
    if (expr.op == "SQRT")
        return TypedSql{"tsql_sqrt(" + asFloat(args[0]) + ")", type};
    return TypedSql{"(" + asFloat(args[0]) + " * " + asFloat(args[0]) + ")", type};
}

TypedSql Translator::numericText(const Expr&, const Arguments& args) {
    return TypedSql{"tsql_isnumeric(" + args[0].sql + ")", intType(TypeId::Int), false};
}

} // namespace standin::engine
