#include "common/AsciiCase.h"
#include "common/Messages.h"
#include "engine/translation/Translator.h"
#include "engine/translation/TypedSqlRules.h"
#include "engine/values/DateArithmetic.h"
#include "engine/values/TypeSystem.h"
#include "engine/values/ValueConversion.h"

#include <chrono>

namespace standin::engine {

namespace {

using sql::Expr;
using sql::ExprKind;

// The date part argument: a word such as year or yy, never a column.
DatePart datePartArgument(const Expr& argument, const std::string& function) {
    if (argument.kind != ExprKind::Column || argument.name.size() != 1)
        throw SqlError(msg::invalidParameter(1, asciiLower(function)));
    auto part = datePartNamed(argument.name.front());
    if (!part)
        throw SqlError(msg::unknownDatePart(argument.name.front()));
    return *part;
}

std::string partNumber(DatePart part) {
    return std::to_string(static_cast<int>(part));
}

std::string utcNow() {
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::string text = datetimeText(now.count());
    return parseDateTime(text).value_or(text);
}

} // namespace

// GETDATE, CURRENT_TIMESTAMP and SYSDATETIME give the server's local time, GETUTCDATE UTC;
// all at datetime's precision, the one date type the stand-in keeps.
TypedSql Translator::now(const Expr& expr, const Arguments&) {
    std::string moment = expr.op == "GETUTCDATE" ? utcNow() : currentDateTime();
    return TypedSql{bind(moment), intType(TypeId::DateTime), false};
}

TypedSql Translator::asDateTime(const TypedSql& value, int position, const std::string& function) {
    if (value.type.id == TypeId::DateTime || value.isNullLiteral)
        return value;
    if (isExactDecimal(value.type.id) || value.type.id == TypeId::Float)
        throw SqlError(
            msg::invalidArgumentType(typeName(value.type.id), position, asciiLower(function)));
    const SqlType type = intType(TypeId::DateTime);
    return TypedSql{converted("tsql_cast", value, type), type, value.nullable};
}

// YEAR, MONTH and DAY are DATEPART of their part; DATENAME names months and weekdays.
TypedSql Translator::datePartOf(const Expr& expr, const Arguments&) {
    const std::string& name = expr.op;
    const bool partGiven = name == "DATEPART" || name == "DATENAME";
    DatePart part = name == "YEAR"    ? DatePart::Year
                    : name == "MONTH" ? DatePart::Month
                    : name == "DAY"   ? DatePart::Day
                                      : datePartArgument(*expr.args[0], name);
    const int position = partGiven ? 2 : 1;
    TypedSql date = asDateTime(expression(*expr.args[position - 1]), position, name);
    if (name == "DATENAME")
        return TypedSql{"tsql_datename(" + partNumber(part) + ", " + date.sql + ")" + kCollate,
                        textType(TypeId::NVarChar, 30)};
    return TypedSql{"tsql_datepart(" + partNumber(part) + ", " + date.sql + ")",
                    intType(TypeId::Int)};
}

// DATEADD(part, count, date): the count is cut to a whole int.
TypedSql Translator::dateAdd(const Expr& expr, const Arguments&) {
    DatePart part = datePartArgument(*expr.args[0], expr.op);
    TypedSql count = expression(*expr.args[1]);
    TypedSql date = asDateTime(expression(*expr.args[2]), 3, expr.op);
    return TypedSql{"tsql_dateadd(" + partNumber(part) + ", " + asInt(count) + ", " + date.sql +
                        ")",
                    intType(TypeId::DateTime)};
}

TypedSql Translator::dateDiff(const Expr& expr, const Arguments&) {
    DatePart part = datePartArgument(*expr.args[0], expr.op);
    TypedSql from = asDateTime(expression(*expr.args[1]), 2, expr.op);
    TypedSql to = asDateTime(expression(*expr.args[2]), 3, expr.op);
    return TypedSql{"tsql_datediff(" + partNumber(part) + ", " + from.sql + ", " + to.sql + ")",
                    intType(TypeId::Int)};
}

// EOMONTH(date[, months]): the stand-in has no date type, so midnight of that day.
TypedSql Translator::endOfMonth(const Expr& expr, const Arguments& args) {
    TypedSql date = asDateTime(args[0], 1, expr.op);
    std::string months = args.size() > 1 ? asInt(args[1]) : "0";
    return TypedSql{"tsql_eomonth(" + date.sql + ", " + months + ")", intType(TypeId::DateTime)};
}

} // namespace standin::engine
