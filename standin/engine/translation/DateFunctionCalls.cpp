#include "common/AsciiCase.h"
#include "common/Messages.h"
#include "engine/translation/Translator.h"
#include "engine/translation/TypedSqlRules.h"
#include "engine/values/DateArithmetic.h"
#include "engine/values/TypeSystem.h"
#include "engine/values/ValueConversion.h"

#include <chrono>
#include <ctime>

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

// The clock now to 100 ns, in UTC or in the server's time zone with its offset.
Temporal clockNow(bool utc) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>;
    const auto now = std::chrono::system_clock::now();
    const Temporal universal =
        temporalAt(std::chrono::duration_cast<Ticks>(now.time_since_epoch()).count());
    if (utc)
        return universal;
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    return fromUtc(universal, static_cast<int>(local.tm_gmtoff / 60));
}

SqlType clockType(const std::string& function) {
    if (function == "SYSDATETIME" || function == "SYSUTCDATETIME")
        return temporalType(TypeId::DateTime2, 7);
    if (function == "SYSDATETIMEOFFSET")
        return temporalType(TypeId::DateTimeOffset, 7);
    return intType(TypeId::DateTime);
}

} // namespace

// GETDATE and CURRENT_TIMESTAMP give the server's local time as datetime, GETUTCDATE UTC;
// SYSDATETIME and SYSUTCDATETIME as datetime2(7), SYSDATETIMEOFFSET with the local offset.
TypedSql Translator::now(const Expr& expr, const Arguments&) {
    const SqlType type = clockType(expr.op);
    const bool utc = expr.op == "GETUTCDATE" || expr.op == "SYSUTCDATETIME";
    const Temporal moment = *atPrecision(clockNow(utc), type);
    return TypedSql{bind(temporalText(moment, type)), type, false};
}

// A date argument keeps its date and time type; text and numbers become datetime.
TypedSql Translator::asTemporal(const TypedSql& value, int position, const std::string& function) {
    if (isTemporal(value.type.id) || value.isNullLiteral)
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
    TypedSql date = asTemporal(expression(*expr.args[position - 1]), position, name);
    if (name == "DATENAME")
        return TypedSql{"tsql_datename(" + partNumber(part) + ", " + date.sql + ")" + kCollate,
                        textType(TypeId::NVarChar, 30)};
    return TypedSql{"tsql_datepart(" + partNumber(part) + ", " + date.sql + ")",
                    intType(TypeId::Int)};
}

// DATEADD(part, count, date): the count is cut to a whole int; the result is of the date's
// type.
TypedSql Translator::dateAdd(const Expr& expr, const Arguments&) {
    DatePart part = datePartArgument(*expr.args[0], expr.op);
    TypedSql count = expression(*expr.args[1]);
    TypedSql date = asTemporal(expression(*expr.args[2]), 3, expr.op);
    const SqlType type = date.isNullLiteral ? intType(TypeId::DateTime) : date.type;
    return TypedSql{"tsql_dateadd(" + partNumber(part) + ", " + asInt(count) + ", " + date.sql +
                        ", " + std::to_string(static_cast<int>(type.id)) + ", " +
                        std::to_string(type.scale) + ")",
                    type};
}

TypedSql Translator::dateDiff(const Expr& expr, const Arguments&) {
    DatePart part = datePartArgument(*expr.args[0], expr.op);
    TypedSql from = asTemporal(expression(*expr.args[1]), 2, expr.op);
    TypedSql to = asTemporal(expression(*expr.args[2]), 3, expr.op);
    return TypedSql{"tsql_datediff(" + partNumber(part) + ", " + from.sql + ", " + to.sql + ")",
                    intType(TypeId::Int)};
}

// EOMONTH(date[, months]): a date.
TypedSql Translator::endOfMonth(const Expr& expr, const Arguments& args) {
    TypedSql date = asTemporal(args[0], 1, expr.op);
    std::string months = args.size() > 1 ? asInt(args[1]) : "0";
    return TypedSql{"tsql_eomonth(" + date.sql + ", " + months + ")", temporalType(TypeId::Date)};
}

} // namespace standin::engine
