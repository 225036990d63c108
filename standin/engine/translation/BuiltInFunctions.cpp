#include "common/Messages.h"
#include "common/ServerCollation.h"
#include "engine/catalog/ServerIdentity.h"
#include "engine/catalog/ServerRelease.h"
#include "engine/translation/Translator.h"
#include "engine/translation/TypedSqlRules.h"
#include "engine/values/TypeSystem.h"
#include "storage/TextCollation.h"

#include <algorithm>
#include <optional>

namespace standin::engine {

namespace {

using sql::Expr;
using sql::ExprKind;

struct BuiltInFunction {
    const char* name;
    std::size_t minArguments;
    std::size_t maxArguments;
    bool takesValues; // false: the function reads its arguments itself, some as written
    TypedSql (Translator::*translate)(const Expr&, const std::vector<TypedSql>&);
};

// SQL Server refuses more arguments than this anywhere.
constexpr std::size_t kMostArguments = 254;

const SqlType kName = textType(TypeId::NVarChar, 128);

} // namespace

TypedSql Translator::function(const Expr& expr) {
    static const BuiltInFunction functions[] = {
        // Session and catalog.
        {"DB_NAME", 0, 1, true, &Translator::dbName},
        {"DB_ID", 0, 1, false, &Translator::dbId},
        {"SERVERPROPERTY", 1, 1, false, &Translator::serverProperty},
        {"SUSER_SNAME", 0, 0, false, &Translator::loginName},
        {"SUSER_NAME", 0, 0, false, &Translator::loginName},
        {"USER_NAME", 0, 1, true, &Translator::userName},
        {"HOST_NAME", 0, 0, false, &Translator::clientName},
        {"APP_NAME", 0, 0, false, &Translator::clientName},
        {"OBJECT_ID", 1, 2, true, &Translator::objectId},
        {"OBJECT_NAME", 1, 2, true, &Translator::objectName},
        {"SCOPE_IDENTITY", 0, 0, false, &Translator::lastIdentity},
        {"NEWID", 0, 0, false, &Translator::newId},
        {"NEWSEQUENTIALID", 0, 0, false, &Translator::newId},
        {"ERROR_NUMBER", 0, 0, false, &Translator::caughtError},
        {"ERROR_MESSAGE", 0, 0, false, &Translator::caughtError},
        {"ERROR_SEVERITY", 0, 0, false, &Translator::caughtError},
        {"ERROR_STATE", 0, 0, false, &Translator::caughtError},
        {"ERROR_LINE", 0, 0, false, &Translator::caughtError},
        {"ERROR_PROCEDURE", 0, 0, false, &Translator::caughtError},
        // Logic and values.
        {"ISNULL", 2, 2, true, &Translator::firstNotNull},
        {"COALESCE", 1, kMostArguments, true, &Translator::firstNotNull},
        {"NULLIF", 2, 2, false, &Translator::nullIf},
        {"IIF", 3, 3, true, &Translator::choice},
        {"CHOOSE", 2, kMostArguments, true, &Translator::choice},
        {"DATALENGTH", 1, 1, true, &Translator::dataLength},
        {"ISNUMERIC", 1, 1, true, &Translator::numericText},
        // Text.
        {"UPPER", 1, 1, true, &Translator::caseOrTrim},
        {"LOWER", 1, 1, true, &Translator::caseOrTrim},
        {"LTRIM", 1, 1, true, &Translator::caseOrTrim},
        {"RTRIM", 1, 1, true, &Translator::caseOrTrim},
        {"TRIM", 1, 1, true, &Translator::caseOrTrim},
        {"LEN", 1, 1, true, &Translator::length},
        {"SUBSTRING", 3, 3, true, &Translator::substring},
        {"LEFT", 2, 2, true, &Translator::edge},
        {"RIGHT", 2, 2, true, &Translator::edge},
        {"REPLACE", 3, 3, true, &Translator::replaced},
        {"CHARINDEX", 2, 3, true, &Translator::charIndex},
        {"PATINDEX", 2, 2, true, &Translator::patIndex},
        {"STUFF", 4, 4, true, &Translator::stuff},
        {"REPLICATE", 2, 2, true, &Translator::replicate},
        {"SPACE", 1, 1, true, &Translator::spaces},
        {"REVERSE", 1, 1, true, &Translator::reversed},
        {"CONCAT", 2, kMostArguments, true, &Translator::concat},
        {"CHAR", 1, 1, true, &Translator::character},
        {"NCHAR", 1, 1, true, &Translator::character},
        {"ASCII", 1, 1, true, &Translator::characterCode},
        {"UNICODE", 1, 1, true, &Translator::characterCode},
        // Numbers.
        {"ABS", 1, 1, true, &Translator::absolute},
        {"ROUND", 2, 3, true, &Translator::rounded},
        {"FLOOR", 1, 1, true, &Translator::wholeNumber},
        {"CEILING", 1, 1, true, &Translator::wholeNumber},
        {"SIGN", 1, 1, true, &Translator::sign},
        {"POWER", 2, 2, true, &Translator::power},
        {"SQRT", 1, 1, true, &Translator::floatFunction},
        {"SQUARE", 1, 1, true, &Translator::floatFunction},
        {"PI", 0, 0, true, &Translator::floatFunction},
        // Dates.
        {"GETDATE", 0, 0, false, &Translator::now},
        {"CURRENT_TIMESTAMP", 0, 0, false, &Translator::now},
        {"SYSDATETIME", 0, 0, false, &Translator::now},
        {"SYSUTCDATETIME", 0, 0, false, &Translator::now},
        {"SYSDATETIMEOFFSET", 0, 0, false, &Translator::now},
        {"GETUTCDATE", 0, 0, false, &Translator::now},
        {"YEAR", 1, 1, false, &Translator::datePartOf},
        {"MONTH", 1, 1, false, &Translator::datePartOf},
        {"DAY", 1, 1, false, &Translator::datePartOf},
        {"DATEPART", 2, 2, false, &Translator::datePartOf},
        {"DATENAME", 2, 2, false, &Translator::datePartOf},
        {"DATEADD", 3, 3, false, &Translator::dateAdd},
        {"DATEDIFF", 3, 3, false, &Translator::dateDiff},
        {"EOMONTH", 1, 2, true, &Translator::endOfMonth},
    };
    const std::string& name = expr.op;
    if (expr.over)
        return windowFunction(expr);
    if (isAggregate(name))
        return aggregate(expr);
    auto found = std::find_if(std::begin(functions), std::end(functions),
                              [&](const BuiltInFunction& f) { return name == f.name; });
    // Arguments are translated before the name is judged: their errors come first.
    Arguments args;
    if (found == std::end(functions) || found->takesValues)
        for (const auto& argument : expr.args)
            args.push_back(expression(*argument));
    if (found == std::end(functions))
        throw SqlError(msg::unknownFunction(name));
    if (expr.args.size() < found->minArguments || expr.args.size() > found->maxArguments)
        throw SqlError(msg::wrongArgumentCount(name, found->minArguments, found->maxArguments));
    return (this->*found->translate)(expr, args);
}

// The names as the catalog holds them when the statement starts, so that a column of ids
// (sysprocesses.dbid) translates row by row.
TypedSql Translator::dbName(const Expr& expr, const Arguments& args) {
    if (expr.args.empty())
        return TypedSql{bindText(session_.currentDatabase()), kName, false};
    std::string sql = "(CASE " + args[0].sql;
    for (const auto& [dbid, name] : session_.databaseNames())
        sql += " WHEN " + bind(dbid) + " THEN " + bindText(name);
    sql += " END)";
    return TypedSql{sql, kName};
}

TypedSql Translator::dbId(const Expr& expr, const Arguments&) {
    if (!expr.args.empty() && expr.args[0]->kind != ExprKind::Literal)
        throw SqlError(msg::notSupported("DB_ID of an expression"));
    std::string database = expr.args.empty() ? session_.currentDatabase() : expr.args[0]->text;
    return TypedSql{bind(session_.databaseId(database)), intType(TypeId::SmallInt)};
}

// SQL Server answers sql_variant, which the stand-in lacks: text properties come as
// nvarchar, numbers as int, and a name it does not know as NULL, as does a name its release
// does not have yet. The folders end with the separator, as SQL Server's data and log folders
// do.
TypedSql Translator::serverProperty(const Expr& expr, const Arguments&) {
    if (expr.args[0]->kind != ExprKind::Literal)
        throw SqlError(msg::notSupported("SERVERPROPERTY of an expression"));
    const std::string name = storage::foldCase(expr.args[0]->text);
    const TypedSql unknown{"NULL", textType(TypeId::NVarChar, 128), true};
    const ServerKind& kind = session_.serverKind();
    const ServerRelease& release = serverRelease(kind.release);
    if (!release.has("SERVERPROPERTY('" + name + "')"))
        return unknown;
    const EditionIdentity& edition = editionIdentity(kind.edition);
    const InstanceFolders& folders = session_.instanceFolders();
    const std::string separator(1, session_.pathSeparator());
    const std::pair<const char*, std::string> texts[] = {
        {"machinename", session_.machineName()},
        {"servername", session_.serverName()},
        {"computernamephysicalnetbios", session_.machineName()},
        {"productversion", release.productVersion},
        {"productlevel", release.productLevel},
        {"edition", edition.name},
        {"collation", serverCollation().name},
        {"instancedefaultdatapath", folders.data + separator},
        {"instancedefaultlogpath", folders.log + separator},
        {"instancedefaultbackuppath", folders.backup},
        {"pathseparator", separator},
    };
    for (const auto& [property, value] : texts)
        if (name == property)
            return TypedSql{bindText(value), textType(TypeId::NVarChar, 4000), false};
    // NULL for the default instance.
    if (name == "instancename" && !session_.instanceName().empty())
        return TypedSql{bindText(session_.instanceName()), textType(TypeId::NVarChar, 128), false};
    const std::pair<const char*, std::int64_t> numbers[] = {
        {"engineedition", edition.engineEdition},
        {"editionid", edition.editionId},
        {"isclustered", 0},
        {"isintegratedsecurityonly", 0},
        {"productmajorversion", release.majorVersion()},
    };
    for (const auto& [property, value] : numbers)
        if (name == property)
            return TypedSql{bind(value), intType(TypeId::Int), false};
    return unknown;
}

TypedSql Translator::loginName(const Expr&, const Arguments&) {
    return TypedSql{bindText(session_.loginName()), kName, false};
}

// sa, the stand-in's one login, is dbo in every database; user id 1 is dbo too.
TypedSql Translator::userName(const Expr&, const Arguments& args) {
    if (args.empty())
        return TypedSql{bindText(std::string("dbo")), kName, false};
    return TypedSql{
        "(CASE WHEN " + args[0].sql + " = 1 THEN " + bindText(std::string("dbo")) + " END)", kName};
}

// The names the client gave at login.
TypedSql Translator::clientName(const Expr& expr, const Arguments&) {
    const std::string name =
        expr.op == "HOST_NAME" ? session_.client().hostName : session_.client().programName;
    return TypedSql{bindText(name), kName, false};
}

// OBJECT_ID(name[, type]) finds user tables of the database the statement runs in, and the
// session's #tables (also as tempdb..#name); a name of another database or schema, or a
// type other than U, finds nothing. A table's object id is its place in the SQLite schema,
// as sys.objects and CHECKDB give it; a #table's is negative, as tempdb's are.
TypedSql Translator::objectId(const Expr&, const Arguments& args) {
    std::string sql = "(SELECT m.id FROM (SELECT rowid AS id, name FROM main.sqlite_master "
                      "WHERE type = 'table' UNION ALL SELECT -rowid, name FROM "
                      "temp.sqlite_master WHERE type = 'table') AS m WHERE m.name = "
                      "tsql_object_part(" +
                      args[0].sql + ", " + bindText(session_.currentDatabase()) + ")" + kCollate +
                      ")";
    if (args.size() > 1)
        sql = "(CASE WHEN rtrim(" + args[1].sql + ") = " + bindText(std::string("U")) + " THEN " +
              sql + " END)";
    return TypedSql{sql, intType(TypeId::Int)};
}

TypedSql Translator::objectName(const Expr&, const Arguments& args) {
    return TypedSql{"(SELECT m.name FROM main.sqlite_master AS m WHERE m.type = 'table' AND "
                    "m.rowid = " +
                        args[0].sql + ")" + kCollate,
                    kName};
}

// NEWSEQUENTIALID() is a column's DEFAULT only (DefinitionStatements.cpp), never an
// expression.
TypedSql Translator::newId(const Expr& expr, const Arguments&) {
    if (expr.op == "NEWSEQUENTIALID")
        throw SqlError(msg::sequentialIdOutsideDefault());
    return TypedSql{"tsql_newid()", SqlType{TypeId::UniqueIdentifier}, false};
}

// What a CATCH block caught; NULL outside one, as in SQL Server.
TypedSql Translator::caughtError(const Expr& expr, const Arguments&) {
    const SqlMessage* caught = session_.caughtError();
    const std::string& name = expr.op;
    if (name == "ERROR_MESSAGE" || name == "ERROR_PROCEDURE") {
        Value text = caught && name == "ERROR_MESSAGE" ? Value(caught->text) : Value(Null{});
        if (caught && name == "ERROR_PROCEDURE" && !caught->procedure.empty())
            text = caught->procedure;
        return TypedSql{bindText(text), textType(TypeId::NVarChar, 4000), true};
    }
    if (!caught)
        return TypedSql{"NULL", intType(TypeId::Int), true};
    const int value = name == "ERROR_NUMBER"     ? caught->number
                      : name == "ERROR_SEVERITY" ? caught->severity
                      : name == "ERROR_STATE"    ? caught->state
                                                 : caught->line;
    return TypedSql{bind(std::int64_t{value}), intType(TypeId::Int), false};
}

TypedSql Translator::firstNotNull(const Expr&, const Arguments& args) {
    std::string sql = "coalesce(";
    for (size_t i = 0; i < args.size(); ++i)
        sql += (i ? ", " : "") + args[i].sql;
    return TypedSql{sql + ")",
                    args[0].isNullLiteral && args.size() > 1 ? args[1].type : args[0].type};
}

// NULLIF(a, b) compares as a = b does, converting alike.
TypedSql Translator::nullIf(const Expr& expr, const Arguments&) {
    TypedSql value = expression(*expr.args[0]);
    if (value.isNullLiteral)
        throw SqlError(msg::nullIfOfNull());
    TypedSql equal = compared(*expr.args[0], "=", *expr.args[1]);
    return TypedSql{"(CASE WHEN " + equal.sql + " THEN NULL ELSE " + value.sql + " END)",
                    value.type};
}

// IIF(condition, then, else) and CHOOSE(index, first, ...): CASE in short, typed as CASE is.
TypedSql Translator::choice(const Expr& expr, const Arguments& args) {
    std::optional<SqlType> type;
    for (size_t i = 1; i < args.size(); ++i)
        if (!args[i].isNullLiteral)
            type = type ? resultOfBoth(*type, args[i].type) : args[i].type;
    std::string sql;
    if (expr.op == "IIF") {
        sql =
            "(CASE WHEN " + args[0].sql + " THEN " + args[1].sql + " ELSE " + args[2].sql + " END)";
    } else {
        sql = "(CASE " + asInt(args[0]);
        for (size_t i = 1; i < args.size(); ++i)
            sql += " WHEN " + std::to_string(i) + " THEN " + args[i].sql;
        sql += " END)";
    }
    return TypedSql{sql, type.value_or(intType(TypeId::Int))};
}

// Bytes of the value as stored: two per UTF-16 unit of national text, one per character of
// other text, the fixed size of the other types.
TypedSql Translator::dataLength(const Expr&, const Arguments& args) {
    const TypedSql& value = args[0];
    SqlType type = intType(TypeId::Int);
    if (isCharacter(value.type.id))
        return TypedSql{"tsql_datalength(" + value.sql + ", " +
                            (isNational(value.type.id) ? "2" : "1") + ")",
                        type};
    return TypedSql{"(CASE WHEN " + value.sql + " IS NULL THEN NULL ELSE " +
                        std::to_string(storageSize(value.type)) + " END)",
                    type};
}

// The last identity value this session's inserts gave, as numeric(38, 0); NULL before any.
TypedSql Translator::lastIdentity(const Expr&, const Arguments&) {
    return TypedSql{bind(session_.lastIdentity()), decimalType(38, 0), true};
}

} // namespace standin::engine
