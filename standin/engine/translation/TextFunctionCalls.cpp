#include "common/AsciiCase.h"
#include "common/GuidText.h"
#include "common/Messages.h"
#include "engine/translation/Translator.h"
#include "engine/translation/TypedSqlRules.h"
#include "engine/values/TypeSystem.h"

#include <algorithm>

namespace standin::engine {

namespace {

using sql::Expr;

// Text functions give the longest varchar or nvarchar where the result may grow.
constexpr int kLongestVarChar = 8000;
constexpr int kLongestNVarChar = 4000;

bool anyNational(const std::vector<TypedSql>& args) {
    return std::any_of(args.begin(), args.end(),
                       [](const TypedSql& a) { return isNational(a.type.id); });
}

SqlType grownText(bool national) {
    return national ? textType(TypeId::NVarChar, kLongestNVarChar)
                    : textType(TypeId::VarChar, kLongestVarChar);
}

// The length of a value that is not text as text: a uniqueidentifier's 36 characters, 30
// for the others, as CAST gives them without a length.
int lengthAsText(const SqlType& type) {
    return type.id == TypeId::UniqueIdentifier ? static_cast<int>(kGuidTextLength) : 30;
}

// The same length, variable, national when the argument is.
SqlType textLike(const TypedSql& value) {
    if (!isCharacter(value.type.id))
        return textType(TypeId::VarChar, lengthAsText(value.type));
    return textType(isNational(value.type.id) ? TypeId::NVarChar : TypeId::VarChar,
                    value.type.length);
}

// A value where text is wanted converts as CAST(value AS varchar) would.
std::string textOf(const TypedSql& value) {
    if (isCharacter(value.type.id) || value.isNullLiteral)
        return value.sql;
    return "tsql_cast(" + value.sql + ", " + std::to_string(static_cast<int>(TypeId::VarChar)) +
           ", " + std::to_string(lengthAsText(value.type)) + ", 0, 0, 0)";
}

std::string call(const char* function, const std::vector<std::string>& args) {
    std::string sql = function;
    sql += '(';
    for (size_t i = 0; i < args.size(); ++i)
        sql += (i ? ", " : "") + args[i];
    return sql + ")";
}

void requireText(const TypedSql& value, int position, const std::string& function) {
    if (!isCharacter(value.type.id) && !value.isNullLiteral)
        throw SqlError(
            msg::invalidArgumentType(typeName(value.type.id), position, asciiLower(function)));
}

} // namespace

TypedSql Translator::caseOrTrim(const Expr& expr, const Arguments& args) {
    const std::string& name = expr.op;
    const char* function = name == "UPPER"   ? "tsql_upper"
                           : name == "LOWER" ? "tsql_lower"
                           : name == "LTRIM" ? "ltrim"
                           : name == "RTRIM" ? "rtrim"
                                             : "trim";
    return TypedSql{call(function, {textOf(args[0])}) + kCollate, textLike(args[0]),
                    args[0].nullable};
}

TypedSql Translator::length(const Expr&, const Arguments& args) {
    return TypedSql{call("tsql_len", {textOf(args[0])}), intType(TypeId::Int), args[0].nullable};
}

TypedSql Translator::substring(const Expr& expr, const Arguments& args) {
    requireText(args[0], 1, expr.op);
    return TypedSql{call("tsql_substring", {args[0].sql, args[1].sql, args[2].sql}) + kCollate,
                    textLike(args[0])};
}

TypedSql Translator::edge(const Expr& expr, const Arguments& args) {
    const char* function = expr.op == "LEFT" ? "tsql_left" : "tsql_right";
    return TypedSql{call(function, {textOf(args[0]), args[1].sql}) + kCollate, textLike(args[0])};
}

TypedSql Translator::replaced(const Expr&, const Arguments& args) {
    return TypedSql{call("tsql_replace", {textOf(args[0]), textOf(args[1]), textOf(args[2])}) +
                        kCollate,
                    grownText(anyNational(args))};
}

TypedSql Translator::charIndex(const Expr&, const Arguments& args) {
    std::vector<std::string> sql = {textOf(args[0]), textOf(args[1])};
    if (args.size() > 2)
        sql.push_back(args[2].sql);
    return TypedSql{call("tsql_charindex", sql), intType(TypeId::Int)};
}

TypedSql Translator::patIndex(const Expr&, const Arguments& args) {
    return TypedSql{call("tsql_patindex", {textOf(args[0]), textOf(args[1])}),
                    intType(TypeId::Int)};
}

TypedSql Translator::stuff(const Expr&, const Arguments& args) {
    return TypedSql{
        call("tsql_stuff", {textOf(args[0]), args[1].sql, args[2].sql, textOf(args[3])}) + kCollate,
        grownText(anyNational(args))};
}

// Text of a (max) type repeats up to 2 GB; any other up to the longest (n)varchar.
TypedSql Translator::replicate(const Expr&, const Arguments& args) {
    const bool national = isNational(args[0].type.id);
    SqlType type = isUnlimited(args[0].type)
                       ? textType(national ? TypeId::NVarChar : TypeId::VarChar, kUnlimitedLength)
                       : grownText(national);
    const std::int64_t longest = isUnlimited(type) ? kLongestUnlimited : type.length;
    return TypedSql{
        call("tsql_replicate", {textOf(args[0]), args[1].sql, std::to_string(longest)}) + kCollate,
        type};
}

TypedSql Translator::spaces(const Expr&, const Arguments& args) {
    SqlType type = grownText(false);
    return TypedSql{call("tsql_replicate",
                         {bindText(std::string(" ")), args[0].sql, std::to_string(type.length)}) +
                        kCollate,
                    type};
}

TypedSql Translator::reversed(const Expr&, const Arguments& args) {
    return TypedSql{call("tsql_reverse", {textOf(args[0])}) + kCollate, textLike(args[0])};
}

// CONCAT reads NULL as empty text, so that it is NULL only never.
TypedSql Translator::concat(const Expr&, const Arguments& args) {
    const bool national = anyNational(args);
    std::string sql = "(";
    SqlType type{national ? TypeId::NVarChar : TypeId::VarChar, 0, 0, 0};
    for (size_t i = 0; i < args.size(); ++i) {
        sql += (i ? " || " : "") + call("coalesce", {textOf(args[i]), bindText(std::string())});
        type.length = joinedLength(type, textLike(args[i]), national);
    }
    return TypedSql{sql + ")" + kCollate, type, false};
}

TypedSql Translator::character(const Expr& expr, const Arguments& args) {
    const bool national = expr.op == "NCHAR";
    return TypedSql{call(national ? "tsql_nchar" : "tsql_char", {asInt(args[0])}) + kCollate,
                    textType(national ? TypeId::NChar : TypeId::Char, 1)};
}

TypedSql Translator::characterCode(const Expr& expr, const Arguments& args) {
    return TypedSql{call(expr.op == "ASCII" ? "tsql_ascii" : "tsql_unicode", {textOf(args[0])}),
                    intType(TypeId::Int)};
}

} // namespace standin::engine
