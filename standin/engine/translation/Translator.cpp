#include "engine/translation/Translator.h"

#include "common/CodePage.h"
#include "common/ExactDecimal.h"
#include "common/Messages.h"
#include "engine/catalog/IdentityColumns.h"
#include "engine/catalog/ServerIdentity.h"
#include "engine/translation/TypedSqlRules.h"
#include "engine/values/DateAndTextSettings.h"
#include "engine/values/DecimalArithmetic.h"
#include "engine/values/DecimalFunctions.h"
#include "engine/values/ScalarFunctions.h"
#include "engine/values/SqliteFunctions.h"
#include "engine/values/TypeSystem.h"
#include "engine/values/ValueConversion.h"
#include "storage/Sqlite.h"
#include "storage/TextCollation.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace standin::engine {

namespace {

using sql::Expr;
using sql::ExprKind;

// How many WITH tables may be read one inside another.
constexpr std::size_t kMostNestedCommonTables = 100;

// The column under which an UPDATE's or DELETE's FROM shows the target's rowid.
constexpr const char* kExposedRowid = "standin_rowid";

// SQLite compiles multi-row VALUES as a compound select of at most this many rows.
constexpr size_t kRowsPerInsert = 500;

// The type of a + - * / % b for numbers, following SQL Server's precedence and, for
// decimals, its rules for the precision and scale of the result.
SqlType arithmeticType(const SqlType& a, const SqlType& b, const std::string& op) {
    SqlType result = widerType(a, b);
    auto arithmetic = arithmeticOperator(op.at(0));
    if (result.id == TypeId::Decimal && arithmetic) {
        SqlType left = decimalEquivalent(a), right = decimalEquivalent(b);
        DecimalShape shape =
            resultShape(*arithmetic, {left.precision, left.scale}, {right.precision, right.scale});
        return decimalType(shape.precision, shape.scale);
    }
    if (isInteger(result.id) && result.id != TypeId::BigInt)
        return intType(TypeId::Int); // tinyint + tinyint is an int in SQL Server
    return result;
}

// The word SQL Server's 8117 gives an arithmetic operator.
std::string operatorName(const std::string& op) {
    switch (op.at(0)) {
    case '+':
        return "add";
    case '-':
        return "subtract";
    case '*':
        return "multiply";
    case '/':
        return "divide";
    default:
        return "modulo";
    }
}

// A text literal longer than an (n)varchar holds is of the (max) type, as in SQL Server.
SqlType literalTextType(bool national, std::size_t length) {
    const std::size_t longest = national ? 4000 : 8000;
    return textType(national ? TypeId::NVarChar : TypeId::VarChar,
                    length > longest ? kUnlimitedLength : static_cast<int>(length));
}

std::string exactText(const std::string& sql) {
    return "(tsql_dec(" + sql + ") COLLATE " + kDecimalCollation + ")";
}

std::string guidText(const std::string& sql) {
    return "(" + sql + " COLLATE " + kGuidCollation + ")";
}

// Two date and time values compare as the wider type, whose texts at one scale sort as their
// values do; datetimeoffsets by their UTC moments.
void compareAsOneTemporal(TypedSql& a, TypedSql& b) {
    const SqlType common = widerType(a.type, b.type);
    for (TypedSql* side : {&a, &b}) {
        if (side->type.id != common.id || side->type.scale != common.scale)
            side->sql = Translator::converted("tsql_cast", *side, common);
        side->type = common;
        if (common.id == TypeId::DateTimeOffset) {
            side->sql = "tsql_utc(" + side->sql + ")";
            side->type = temporalType(TypeId::DateTime2, 7);
        }
    }
}

// A uniqueidentifier compares with text converted to one, and with nothing else (206).
void compareAsGuids(TypedSql& a, TypedSql& b) {
    if (a.isNullLiteral || b.isNullLiteral)
        return;
    const bool guidA = a.type.id == TypeId::UniqueIdentifier;
    TypedSql& other = guidA ? b : a;
    if (other.type.id == TypeId::UniqueIdentifier)
        return;
    if (!isCharacter(other.type.id))
        throw SqlError(msg::operandTypeClash(guidA ? "uniqueidentifier" : typeName(a.type),
                                             guidA ? typeName(b.type) : "uniqueidentifier"));
    const SqlType guid{TypeId::UniqueIdentifier};
    other.sql = guidText(Translator::converted("tsql_cast", other, guid));
    other.type = guid;
}

// Makes two operands comparable when one is decimal or money: against a float both compare
// as floats, as the float wins SQL Server's precedence; against an integer the integer
// becomes decimal text too. The side converted takes the other's type, so that a third
// operand (BETWEEN, IN) converts alike.
void compareAsOneType(TypedSql& a, TypedSql& b) {
    if (isTemporal(a.type.id) && isTemporal(b.type.id))
        return compareAsOneTemporal(a, b);
    if (a.type.id == TypeId::UniqueIdentifier || b.type.id == TypeId::UniqueIdentifier)
        return compareAsGuids(a, b);
    bool exactA = isExactDecimal(a.type.id);
    if (exactA == isExactDecimal(b.type.id) || a.isNullLiteral || b.isNullLiteral)
        return;
    TypedSql& exact = exactA ? a : b;
    TypedSql& other = exactA ? b : a;
    if (other.type.id == TypeId::Float) {
        exact.sql = "CAST(" + exact.sql + " AS REAL)";
        exact.type = other.type;
    } else if (isNumeric(other.type.id)) {
        other.sql = exactText(other.sql);
        other.type = exact.type;
    }
}

// A string literal meeting a number or a date converts to that type first, as the type of
// higher precedence wins in SQL Server; a literal that does not convert is an error.
bool convertsBeforeComparing(const TypedSql& literal, const TypedSql& other) {
    return literal.isStringLiteral && !other.isNullLiteral && !isCharacter(other.type.id);
}

// A uniqueidentifier converts only to and from text: CAST refuses any other type with 529, a
// column or variable with 206.
void checkGuidConversion(const char* function, const TypedSql& value, const SqlType& type) {
    const bool fromGuid = value.type.id == TypeId::UniqueIdentifier;
    if (fromGuid == (type.id == TypeId::UniqueIdentifier) || value.isNullLiteral)
        return;
    const SqlType& other = fromGuid ? type : value.type;
    if (isCharacter(other.id))
        return;
    const std::string source = typeName(value.type), target = typeName(type);
    throw SqlError(std::string_view(function) == "tsql_cast"
                       ? msg::explicitConversion(source, target)
                       : msg::operandTypeClash(source, target));
}

void checkValueCount(size_t values, size_t columns) {
    if (values < columns)
        throw SqlError(msg::moreColumnsThanValues());
    if (values > columns)
        throw SqlError(msg::fewerColumnsThanValues());
}

// Whether two expressions are written alike, names compared as the collation compares them;
// a column by its own name, as GROUP BY matches it whatever the qualifier.
bool sameExpression(const Expr& a, const Expr& b) {
    if (a.kind != b.kind || a.op != b.op || a.text != b.text || a.literalKind != b.literalKind ||
        a.negated != b.negated || a.distinct != b.distinct || a.starArgument != b.starArgument ||
        a.castType.name != b.castType.name || a.castType.args != b.castType.args ||
        a.args.size() != b.args.size() || a.subquery || b.subquery)
        return false;
    if (a.kind == ExprKind::Column && !storage::equalText(a.name.back(), b.name.back()))
        return false;
    for (size_t i = 0; i < a.args.size(); ++i)
        if (!sameExpression(*a.args[i], *b.args[i]))
            return false;
    return true;
}

// Column references outside aggregate functions, subqueries and the GROUP BY expressions
// (YEAR(d) is grouped when GROUP BY YEAR(d) is); whether an aggregate was met.
void collectBareColumns(const Expr& expr, const std::vector<sql::ExprPtr>& groupBy,
                        std::vector<const Expr*>& columns, bool& aggregate) {
    // A windowed aggregate reads the rows the grouping gives, as any other expression does.
    if (expr.kind == ExprKind::Function && isAggregate(expr.op) && !expr.over) {
        aggregate = true;
        return;
    }
    if (std::any_of(groupBy.begin(), groupBy.end(),
                    [&](const sql::ExprPtr& group) { return sameExpression(*group, expr); }))
        return;
    if (expr.kind == ExprKind::Column)
        columns.push_back(&expr);
    for (const auto& argument : expr.args)
        collectBareColumns(*argument, groupBy, columns, aggregate);
}

} // namespace

// Names are built by appending to a prefix string: GCC 12 at -O3 misreads
// `"literal" + std::string&&` as an overlapping copy (-Wrestrict).
std::string Translator::bind(Value value) {
    parameters_.push_back(std::move(value));
    std::string placeholder = "?";
    placeholder += std::to_string(parameters_.size());
    return placeholder;
}

std::string Translator::bindText(Value text) {
    std::string sql = "(";
    sql += bind(std::move(text));
    sql += kCollate;
    sql += ')';
    return sql;
}

std::string Translator::newAlias() {
    std::string alias = "t";
    alias += std::to_string(aliasCount_++);
    return alias;
}

// ---- statements ----

const sql::TableRef* targetAmongSources(const sql::ObjectName& target,
                                        const sql::ChangeSource& source) {
    auto names = [&](const sql::TableRef& ref) {
        if (ref.derived)
            return false;
        if (!ref.alias.empty())
            return target.parts.size() == 1 && storage::equalText(ref.alias, target.object());
        return storage::equalText(ref.name.object(), target.object());
    };
    if (names(source.from))
        return &source.from;
    for (const sql::Join& join : source.joins)
        if (names(join.table))
            return &join.table;
    return nullptr;
}

TranslatedStatement Translator::select(const sql::SelectStatement& select) {
    TranslatedStatement result;
    result.sql = selectSql(select, &result.columns);
    result.parameters = std::move(parameters_);
    return result;
}

// A query with its WITH tables in view, and the queries UNION adds: the first query names
// the columns, each column takes the type that holds the values of all.
std::string Translator::selectSql(const sql::SelectStatement& select,
                                  std::vector<ColumnInfo>* columns) {
    const std::size_t outerCommonTables = commonTables_.size();
    for (const sql::CommonTable& table : select.with)
        commonTables_.push_back(&table);
    std::vector<ColumnInfo> combined;
    std::vector<std::string> aliases;
    std::string sql = querySql(select, combined, aliases, select.unions.empty());
    if (!select.unions.empty())
        sql = unionSql(select, sql, combined, aliases);
    commonTables_.resize(outerCommonTables);
    if (columns)
        columns->insert(columns->end(), combined.begin(), combined.end());
    return sql;
}

namespace {

// Whether values of the part's type must be converted to sit in a column of the union's
// type; texts of any kind are alike to SQLite.
bool convertsForUnion(const SqlType& part, const SqlType& combined) {
    if (isCharacter(part.id) && isCharacter(combined.id))
        return false;
    return part.id != combined.id ||
           (part.id == TypeId::Decimal &&
            (part.precision != combined.precision || part.scale != combined.scale));
}

} // namespace

// The queries UNION adds to the first: each column takes the type that holds the values of
// all, and each query's values convert to it, so that 1 and 1.0 are one value and a text
// that is no number fails as SQL Server fails it.
std::string Translator::unionSql(const sql::SelectStatement& select, const std::string& firstSql,
                                 std::vector<ColumnInfo>& combined,
                                 const std::vector<std::string>& aliases) {
    struct Part {
        const sql::SelectStatement* select;
        std::string sql;
        std::vector<ColumnInfo> columns;
        bool all;
    };
    std::vector<Part> parts{{&select, firstSql, combined, false}};
    for (const sql::UnionPart& part : select.unions) {
        Part translated{part.select.get(), {}, {}, part.all};
        std::vector<std::string> partAliases;
        translated.sql = querySql(*part.select, translated.columns, partAliases, false);
        if (translated.columns.size() != combined.size())
            throw SqlError(msg::unionColumnCount());
        for (std::size_t i = 0; i < combined.size(); ++i) {
            combined[i].type = resultOfBoth(combined[i].type, translated.columns[i].type);
            combined[i].nullable = combined[i].nullable || translated.columns[i].nullable;
        }
        parts.push_back(std::move(translated));
    }
    std::string sql;
    for (const Part& part : parts) {
        if (part.select != &select)
            sql += part.all ? " UNION ALL " : " UNION ";
        sql += unionPart(*part.select, part.sql, part.columns, combined);
    }
    for (std::size_t i = 0; i < select.orderBy.size(); ++i)
        sql += (i ? ", " : " ORDER BY ") + unionOrderItem(select.orderBy[i], aliases);
    if (select.offset)
        sql += pageClause(select);
    return sql;
}

// TOP n, or OFFSET n ROWS FETCH NEXT m ROWS ONLY, as SQLite's LIMIT and OFFSET; 10741 for
// both at once.
std::string Translator::pageClause(const sql::SelectStatement& select) {
    if (select.top && select.offset)
        throw SqlError(msg::topWithOffset());
    if (select.top)
        return " LIMIT " + std::to_string(std::max<std::int64_t>(*select.top, 0));
    if (!select.offset)
        return {};
    std::string sql =
        " LIMIT " + (select.fetch ? rowCountOf(*select.fetch, true) : std::string("-1"));
    return sql + " OFFSET " + rowCountOf(*select.offset, false);
}

// The rows OFFSET skips or FETCH takes: an integer, checked when written as a number.
std::string Translator::rowCountOf(const sql::Expr& count, bool fetch) {
    TypedSql value = expression(count);
    if (!isInteger(value.type.id))
        throw SqlError(fetch ? msg::fetchCountNotInteger() : msg::offsetNotInteger());
    const bool negated = count.kind == ExprKind::Unary && count.op == "-";
    const Expr& written = negated ? *count.args[0] : count;
    if (written.kind == ExprKind::Literal) {
        const long long rows = (negated ? -1 : 1) * std::strtoll(written.text.c_str(), nullptr, 10);
        if (fetch && rows <= 0)
            throw SqlError(msg::fetchCountNotPositive());
        if (!fetch && rows < 0)
            throw SqlError(msg::offsetNegative());
    }
    return value.sql;
}

// A query of a UNION with its values in the union's types. Its own TOP applies to it alone,
// which SQLite takes only in a subquery.
std::string Translator::unionPart(const sql::SelectStatement& select, const std::string& sql,
                                  const std::vector<ColumnInfo>& columns,
                                  const std::vector<ColumnInfo>& combined) {
    std::string query = sql;
    if (select.top)
        query += " LIMIT " + std::to_string(std::max<std::int64_t>(*select.top, 0));
    bool converts = false;
    for (std::size_t i = 0; i < columns.size(); ++i)
        converts = converts || convertsForUnion(columns[i].type, combined[i].type);
    if (!converts && !select.top)
        return sql;
    std::string names, values;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string name = "c" + std::to_string(i + 1);
        names += (i ? ", " : "") + name;
        values += (i ? ", " : "") +
                  (convertsForUnion(columns[i].type, combined[i].type)
                       ? converted("tsql_cast", TypedSql{name, columns[i].type}, combined[i].type)
                       : name);
    }
    return "SELECT " + values + " FROM (WITH s(" + names + ") AS (" + query + ") SELECT * FROM s)";
}

// ORDER BY of a UNION names a result column or its position.
std::string Translator::unionOrderItem(const sql::OrderItem& item,
                                       const std::vector<std::string>& aliases) {
    const Expr& expr = *item.expr;
    const std::string direction = item.descending ? " DESC" : "";
    if (expr.kind == ExprKind::Literal && expr.literalKind == sql::LiteralKind::Integer)
        return orderItem(item, aliases);
    if (expr.kind == ExprKind::Column && expr.name.size() == 1)
        for (std::size_t i = 0; i < aliases.size(); ++i)
            if (storage::equalText(aliases[i], expr.name[0]))
                return std::to_string(i + 1) + direction;
    throw SqlError(msg::unionOrderByNotInSelectList());
}

std::string Translator::querySql(const sql::SelectStatement& select,
                                 std::vector<ColumnInfo>& columnsOut,
                                 std::vector<std::string>& aliases, bool withOrder) {
    std::vector<ColumnInfo>* columns = &columnsOut;
    ++level_;
    const std::size_t outerScopes = scopes_.size();
    std::deque<ResolvedTable> tables; // the scopes point into it
    std::string from = fromClause(select, tables);
    checkGrouping(select);
    std::string sql = select.distinct ? "SELECT DISTINCT " : "SELECT ";
    selectItems(select, sql, columns, aliases);
    sql += from;
    if (select.where)
        sql += " WHERE " + expression(*select.where).sql;
    if (!select.groupBy.empty()) {
        sql += " GROUP BY ";
        for (size_t i = 0; i < select.groupBy.size(); ++i) {
            // SQLite would read a number here as a position in the select list.
            if (select.groupBy[i]->kind == ExprKind::Literal)
                throw SqlError(msg::groupByWithoutColumn());
            sql += (i ? ", " : "") + expression(*select.groupBy[i]).sql;
        }
    }
    if (select.having)
        sql += " HAVING " + expression(*select.having).sql;
    if (withOrder && !select.orderBy.empty()) {
        sql += " ORDER BY ";
        for (size_t i = 0; i < select.orderBy.size(); ++i)
            sql += (i ? ", " : "") + orderItem(select.orderBy[i], aliases);
    }
    if (withOrder)
        sql += pageClause(select);
    scopes_.resize(outerScopes);
    --level_;
    return sql;
}

// FROM with its joins; each table enters the scope as it is joined, so that an ON condition
// sees the tables before it.
std::string Translator::fromClause(const sql::SelectStatement& select,
                                   std::deque<ResolvedTable>& tables) {
    if (!select.from)
        return {};
    return fromClause(*select.from, select.joins, tables);
}

std::string Translator::fromClause(const sql::TableRef& first, const std::vector<sql::Join>& joins,
                                   std::deque<ResolvedTable>& tables) {
    std::string sql = " FROM " + tableInScope(first, tables, false);
    for (const sql::Join& join : joins) {
        bool left = join.kind == sql::JoinKind::Left;
        sql += (left ? " LEFT JOIN " : " INNER JOIN ") + tableInScope(join.table, tables, left);
        sql += " ON " + expression(*join.on).sql;
    }
    return sql;
}

std::string Translator::tableInScope(const sql::TableRef& ref, std::deque<ResolvedTable>& tables,
                                     bool outer) {
    const ResolvedTable& table = tables.emplace_back(tableOf(ref));
    std::string alias = newAlias();
    scopes_.push_back(
        {&table, alias, ref.alias.empty() ? ref.name.object() : ref.alias, level_, outer});
    return table.sqlName + " AS " + alias;
}

// A table by name, a table-valued function, a WITH table or a derived table. The last two
// are their queries under the names the statement gives their columns.
ResolvedTable Translator::tableOf(const sql::TableRef& ref) {
    if (ref.called) {
        std::vector<std::string> arguments;
        for (const auto& argument : ref.arguments)
            arguments.push_back(expression(*argument).sql);
        return tables_.resolveFunction(ref.name, arguments);
    }
    if (ref.derived) {
        std::vector<ColumnInfo> columns;
        std::string sql = selectSql(*ref.derived, &columns);
        return namedQuery(ref.alias, sql, std::move(columns), {});
    }
    const std::string& name = ref.name.object();
    auto named = [&](const std::string& other) {
        return storage::equalText(other, name);
    };
    const bool bare = ref.name.parts.size() == 1;
    if (bare && std::any_of(expandingCommonTables_.begin(), expandingCommonTables_.end(), named))
        throw SqlError(msg::notSupported("A recursive common table expression"));
    auto common = std::find_if(commonTables_.rbegin(), commonTables_.rend(),
                               [&](const sql::CommonTable* table) { return named(table->name); });
    if (!bare || common == commonTables_.rend())
        return withRowidExposed(tables_.resolve(ref.name), &ref == rowidExposedFor_);
    const sql::CommonTable& table = **common;
    // Each WITH table that reads another is expanded within it: a long chain would use up
    // the stack.
    if (expandingCommonTables_.size() >= kMostNestedCommonTables)
        throw SqlError(msg::nestedTooDeeply());
    // Its query sees only the WITH tables named before it.
    const std::vector<const sql::CommonTable*> all = commonTables_;
    commonTables_.erase(std::prev(common.base()), commonTables_.end());
    expandingCommonTables_.push_back(table.name);
    std::vector<ColumnInfo> columns;
    std::string sql;
    try {
        sql = selectSql(*table.select, &columns);
    } catch (...) {
        commonTables_ = all;
        expandingCommonTables_.pop_back();
        throw;
    }
    commonTables_ = all;
    expandingCommonTables_.pop_back();
    return namedQuery(table.name, sql, std::move(columns), table.columns);
}

// SQLite reads the FROM of an UPDATE as a subquery, where a table's rowid is out of sight:
// the target's own place in that FROM shows it as a column.
ResolvedTable Translator::withRowidExposed(ResolvedTable table, bool expose) {
    if (expose)
        table.sqlName =
            "(SELECT rowid AS " + std::string(kExposedRowid) + ", * FROM " + table.sqlName + ")";
    return table;
}

// A query read as a table: its columns must have names, one each, given by the statement's
// list where there is one.
ResolvedTable Translator::namedQuery(const std::string& name, const std::string& sql,
                                     std::vector<ColumnInfo> columns,
                                     const std::vector<std::string>& names) {
    if (!names.empty() && names.size() != columns.size())
        throw SqlError(names.size() < columns.size() ? msg::moreColumnsThanListed(name)
                                                     : msg::fewerColumnsThanListed(name));
    std::string list;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!names.empty())
            columns[i].name = names[i];
        if (columns[i].name.empty())
            throw SqlError(msg::unnamedColumn(static_cast<int>(i + 1), name));
        for (std::size_t j = 0; j < i; ++j)
            if (storage::equalText(columns[j].name, columns[i].name))
                throw SqlError(msg::columnNamedTwiceIn(columns[i].name, name));
        list += (i ? ", " : "") + storage::quoteIdentifier(columns[i].name);
    }
    ResolvedTable table;
    table.name = name;
    table.sqlName = "(WITH s(" + list + ") AS (" + sql + ") SELECT * FROM s)";
    table.columns = std::move(columns);
    return table;
}

bool Translator::isColumnOfThisLevel(const std::string& name) const {
    return std::any_of(scopes_.begin(), scopes_.end(), [&](const Scope& scope) {
        return scope.level == level_ &&
               std::any_of(scope.table->columns.begin(), scope.table->columns.end(),
                           [&](const ColumnInfo& c) { return storage::equalText(c.name, name); });
    });
}

// With aggregates or GROUP BY, every other column in the select list must be grouped on.
void Translator::checkGrouping(const sql::SelectStatement& select) const {
    std::vector<const Expr*> columns;
    bool aggregate = false;
    bool star = false;
    for (const sql::SelectItem& item : select.items) {
        if (item.expr)
            collectBareColumns(*item.expr, select.groupBy, columns, aggregate);
        else
            star = true;
    }
    if (!aggregate && select.groupBy.empty())
        return;
    auto reject = [&](const std::string& column) {
        return SqlError(msg::notInGroupBy(column));
    };
    if (!columns.empty()) {
        const std::string& name = columns.front()->name.back();
        throw reject(scopes_.empty() ? name : scopes_.back().userAlias + "." + name);
    }
    if (star && !scopes_.empty() && !scopes_.back().table->columns.empty())
        throw reject(scopes_.back().userAlias + "." + scopes_.back().table->columns.front().name);
}

void Translator::selectItems(const sql::SelectStatement& select, std::string& sql,
                             std::vector<ColumnInfo>* columns, std::vector<std::string>& aliases) {
    bool first = true;
    auto add = [&](const std::string& itemSql, ColumnInfo info) {
        sql += (first ? "" : ", ") + itemSql;
        first = false;
        aliases.push_back(info.name);
        if (columns)
            columns->push_back(std::move(info));
    };
    for (const sql::SelectItem& item : select.items) {
        if (!item.expr) {
            if (!select.from)
                throw SqlError(msg::noTableToSelectFrom());
            bool any = false;
            for (const Scope& scope : scopes_) {
                if (scope.level != level_ ||
                    (!item.starOf.empty() && !storage::equalText(item.starOf, scope.userAlias)))
                    continue;
                any = true;
                for (ColumnInfo column : scope.table->columns) {
                    column.nullable = column.nullable || scope.outer;
                    add(scope.sqlAlias + "." + storage::quoteIdentifier(column.name), column);
                }
            }
            if (!any)
                throw SqlError(msg::unboundIdentifier(item.starOf));
            continue;
        }
        TypedSql value = expression(*item.expr);
        std::string name = item.alias;
        if (name.empty() && item.expr->kind == ExprKind::Column)
            name = item.expr->name.back();
        add(value.sql, ColumnInfo{name, value.type, value.nullable});
    }
}

std::string Translator::orderItem(const sql::OrderItem& item,
                                  const std::vector<std::string>& aliases) {
    std::string direction = item.descending ? " DESC" : "";
    const Expr& expr = *item.expr;
    if (expr.kind == ExprKind::Literal && expr.literalKind == sql::LiteralKind::Integer) {
        // ORDER BY 2: the second select item
        auto position = std::strtoll(expr.text.c_str(), nullptr, 10);
        if (position < 1 || position > static_cast<long long>(aliases.size()))
            throw SqlError(msg::orderByPositionOutOfRange(
                static_cast<int>(std::clamp<long long>(position, INT32_MIN, INT32_MAX))));
        return expr.text + direction;
    }
    if (expr.kind == ExprKind::Column && expr.name.size() == 1) {
        bool tableColumn = isColumnOfThisLevel(expr.name[0]);
        for (size_t i = 0; i < aliases.size() && !tableColumn; ++i)
            if (storage::equalText(aliases[i], expr.name[0]))
                return std::to_string(i + 1) + direction;
    }
    // A datetimeoffset sorts by its UTC moment, not by its local text.
    const TypedSql value = expression(expr);
    if (value.type.id == TypeId::DateTimeOffset)
        return "tsql_utc(" + value.sql + ")" + direction;
    return value.sql + direction;
}

std::vector<TranslatedStatement> Translator::insert(const sql::Insert& insert,
                                                    const ResolvedTable& table) {
    std::vector<const ColumnInfo*> targets;
    if (insert.columns.empty()) {
        for (const ColumnInfo& column : table.columns)
            targets.push_back(&column);
    }
    for (const std::string& name : insert.columns) {
        auto found =
            std::find_if(table.columns.begin(), table.columns.end(),
                         [&](const ColumnInfo& c) { return storage::equalText(c.name, name); });
        if (found == table.columns.end())
            throw SqlError(msg::invalidColumn(name));
        if (std::find(targets.begin(), targets.end(), &*found) != targets.end())
            throw SqlError(msg::columnNamedTwice(found->name));
        targets.push_back(&*found);
    }
    // The identity column takes no value from the statement: the server numbers the rows.
    const ColumnInfo* identity = nullptr;
    if (table.identity) {
        auto isIdentity = [&](const ColumnInfo* c) {
            return storage::equalText(c->name, table.identity->column);
        };
        auto given = std::find_if(targets.begin(), targets.end(), isIdentity);
        if (given != targets.end()) {
            if (!insert.columns.empty())
                throw SqlError(msg::explicitIdentityValue(table.name));
            identity = *given;
            targets.erase(given);
        } else {
            identity = &*std::find_if(table.columns.begin(), table.columns.end(),
                                      [&](const ColumnInfo& c) { return isIdentity(&c); });
        }
    }
    std::string head = "INSERT INTO " + table.sqlName + " (";
    for (size_t i = 0; i < targets.size(); ++i)
        head += (i ? ", " : "") + storage::quoteIdentifier(targets[i]->name);
    if (identity)
        head += (targets.empty() ? "" : ", ") + storage::quoteIdentifier(identity->name);
    head += ") ";
    if (insert.select) {
        std::vector<TranslatedStatement> statements{
            insertSelect(*insert.select, head, targets, table)};
        if (identity)
            statements.push_back(advanceIdentity(table, std::nullopt));
        return statements;
    }
    head += "VALUES ";
    std::vector<TranslatedStatement> chunks;
    columnsAllowed_ = false;
    for (size_t first = 0; first < insert.rows.size(); first += kRowsPerInsert) {
        std::string sql = head;
        size_t last = std::min(insert.rows.size(), first + kRowsPerInsert);
        for (size_t row = first; row < last; ++row) {
            checkValueCount(insert.rows[row].size(), targets.size());
            sql += row > first ? ", (" : "(";
            for (size_t i = 0; i < targets.size(); ++i)
                sql += (i ? ", " : "") + storeValue(*insert.rows[row][i], *targets[i]);
            if (identity)
                sql += (targets.empty() ? "" : ", ") + identityValue(table, *identity, row);
            sql += ")";
        }
        chunks.push_back({std::move(sql), std::move(parameters_), {}});
        parameters_.clear();
    }
    columnsAllowed_ = true;
    if (identity)
        chunks.push_back(advanceIdentity(table, insert.rows.size()));
    return chunks;
}

std::string Translator::identityValue(const ResolvedTable& table, const ColumnInfo& column,
                                      std::optional<std::size_t> row) {
    const IdentityColumn& identity = *table.identity;
    std::string step = row ? std::to_string(static_cast<std::int64_t>(*row) + 1)
                           : std::string("row_number() OVER ()");
    std::string value = "((SELECT coalesce(last, seed - increment) FROM " +
                        identityColumnsTable(table.name) + " WHERE tbl = " + bindText(table.name) +
                        ") + " + std::to_string(identity.increment) + " * " + step + ")";
    return converted("tsql_store", TypedSql{value, intType(TypeId::BigInt)}, column.type);
}

// Moves the table's counter past the rows just inserted: `rows` of them, or as many as
// the statement before changed.
TranslatedStatement Translator::advanceIdentity(const ResolvedTable& table,
                                                std::optional<std::size_t> rows) {
    TranslatedStatement result;
    result.sql = "UPDATE " + identityColumnsTable(table.name) +
                 " SET last = coalesce(last, seed - increment) + increment * " +
                 (rows ? std::to_string(*rows) : std::string("changes()")) +
                 " WHERE tbl = " + bindText(table.name);
    result.parameters = std::move(parameters_);
    result.countsRows = false;
    return result;
}

// The rows of a query, each value converted to its column as VALUES would be: the query
// is named s(c1, c2, ...) and read back by position.
TranslatedStatement Translator::insertSelect(const sql::SelectStatement& select,
                                             const std::string& head,
                                             const std::vector<const ColumnInfo*>& targets,
                                             const ResolvedTable& table) {
    std::vector<ColumnInfo> selected;
    std::string query = selectSql(select, &selected);
    if (const std::int64_t limit = session_.options().rowCount)
        query = "SELECT * FROM (" + query + ") LIMIT " + std::to_string(limit);
    checkValueCount(selected.size(), targets.size());
    std::string names, values;
    for (size_t i = 0; i < targets.size(); ++i) {
        std::string name = "c" + std::to_string(i + 1);
        names += (i ? ", " : "") + name;
        values += (i ? ", " : "") + converted("tsql_store", TypedSql{"s." + name, selected[i].type},
                                              targets[i]->type);
    }
    if (table.identity) {
        const auto& columns = table.columns;
        const ColumnInfo& identity = *std::find_if(columns.begin(), columns.end(), [&](auto& c) {
            return storage::equalText(c.name, table.identity->column);
        });
        values += (targets.empty() ? "" : ", ") + identityValue(table, identity, std::nullopt);
    }
    TranslatedStatement result;
    result.sql = "WITH s(" + names + ") AS (" + query + ") " + head + "SELECT " + values +
                 " FROM s WHERE true";
    result.parameters = std::move(parameters_);
    return result;
}

// The scopes of an UPDATE or DELETE. With FROM, the target's rows are those the FROM tables
// give: when the FROM names the target itself, its rows there are tied to the changed ones
// by rowid; otherwise the target is a table beside them.
Translator::ChangeScope Translator::changeScope(const sql::ObjectName& target,
                                                const std::optional<sql::ChangeSource>& source,
                                                const ResolvedTable& table,
                                                std::deque<ResolvedTable>& tables) {
    ChangeScope scope{newAlias(), {}, {}};
    const sql::TableRef* self = source ? targetAmongSources(target, *source) : nullptr;
    if (!self)
        scopes_.push_back({&table, scope.alias, target.object(), level_});
    if (!source)
        return scope;
    const std::size_t firstSource = scopes_.size();
    rowidExposedFor_ = self;
    scope.from = fromClause(source->from, source->joins, tables);
    rowidExposedFor_ = nullptr;
    if (self) {
        const std::size_t position =
            self == &source->from
                ? 0
                : 1 + static_cast<std::size_t>(
                          std::find_if(source->joins.begin(), source->joins.end(),
                                       [&](const sql::Join& join) { return &join.table == self; }) -
                          source->joins.begin());
        scope.sameRow = scopes_[firstSource + position].sqlAlias + "." + kExposedRowid + " = " +
                        scope.alias + ".rowid";
    }
    return scope;
}

TranslatedStatement Translator::update(const sql::Update& update, const ResolvedTable& table) {
    const std::size_t outerScopes = scopes_.size();
    std::deque<ResolvedTable> tables;
    const ChangeScope scope = changeScope(update.table, update.source, table, tables);
    std::string sql = "UPDATE " + table.sqlName + " AS " + scope.alias + " SET ";
    for (size_t i = 0; i < update.assignments.size(); ++i) {
        const sql::Assignment& assignment = update.assignments[i];
        auto found =
            std::find_if(table.columns.begin(), table.columns.end(), [&](const ColumnInfo& c) {
                return storage::equalText(c.name, assignment.column);
            });
        if (found == table.columns.end())
            throw SqlError(msg::invalidColumn(assignment.column));
        sql += (i ? ", " : "") + storage::quoteIdentifier(found->name) + " = " +
               storeValue(*assignment.value, *found);
    }
    const std::string where = whereClause(scope.sameRow, update.where.get());
    sql += scope.from + limitedWhere(table, scope, scope.from, where);
    scopes_.resize(outerScopes);
    TranslatedStatement result;
    result.sql = std::move(sql);
    result.parameters = std::move(parameters_);
    return result;
}

// With FROM, a row goes when the FROM tables give it, as SQLite's DELETE takes no joins.
TranslatedStatement Translator::deleteRows(const sql::Delete& remove, const ResolvedTable& table) {
    const std::size_t outerScopes = scopes_.size();
    std::deque<ResolvedTable> tables;
    const ChangeScope scope = changeScope(remove.table, remove.source, table, tables);
    const std::string where = whereClause(scope.sameRow, remove.where.get());
    std::string sql = "DELETE FROM " + table.sqlName + " AS " + scope.alias;
    sql +=
        limitedWhere(table, scope, "",
                     remove.source ? " WHERE EXISTS (SELECT 1" + scope.from + where + ")" : where);
    scopes_.resize(outerScopes);
    TranslatedStatement result;
    result.sql = std::move(sql);
    result.parameters = std::move(parameters_);
    return result;
}

// SET ROWCOUNT n: an UPDATE or DELETE changes only the first n rows its conditions give,
// the target's rows among those of `from` (the UPDATE's FROM) that `where` keeps.
std::string Translator::limitedWhere(const ResolvedTable& table, const ChangeScope& scope,
                                     const std::string& from, const std::string& where) const {
    const std::int64_t limit = session_.options().rowCount;
    if (limit == 0)
        return where;
    const std::string fromKeyword = " FROM ";
    std::string rows = "SELECT " + scope.alias + ".rowid FROM " + table.sqlName + " AS " +
                       scope.alias + (from.empty() ? "" : ", " + from.substr(fromKeyword.size())) +
                       where + " LIMIT " + std::to_string(limit);
    const std::string limited = scope.alias + ".rowid IN (" + rows + ")";
    const std::string whereKeyword = " WHERE ";
    if (where.empty())
        return whereKeyword + limited;
    return whereKeyword + "(" + where.substr(whereKeyword.size()) + ") AND " + limited;
}

std::string Translator::whereClause(const std::string& sameRow, const sql::Expr* where) {
    std::string condition = sameRow;
    if (where)
        condition += (condition.empty() ? "" : " AND ") + expression(*where).sql;
    return condition.empty() ? "" : " WHERE " + condition;
}

TranslatedStatement Translator::condition(const sql::Expr& condition) {
    TranslatedStatement result;
    result.sql = "SELECT CASE WHEN " + expression(condition).sql + " THEN 1 ELSE 0 END";
    result.parameters = std::move(parameters_);
    return result;
}

TranslatedStatement Translator::valueAs(const sql::Expr& value, const SqlType& type) {
    TranslatedStatement result;
    result.sql = "SELECT " + storeValue(value, ColumnInfo{"", type, true});
    result.parameters = std::move(parameters_);
    return result;
}

std::string Translator::storeValue(const sql::Expr& value, const ColumnInfo& column) {
    TypedSql typed = expression(value);
    if (typed.isNullLiteral)
        return "NULL";
    return converted("tsql_store", typed, column.type);
}

std::string Translator::converted(const char* function, const TypedSql& value,
                                  const SqlType& type) {
    checkGuidConversion(function, value, type);
    // Decimal text read as a number: an integer takes its whole part exactly, a float the
    // nearest float.
    std::string source = value.sql;
    if (isExactDecimal(value.type.id) && isInteger(type.id))
        source = "tsql_dec_whole(" + value.sql + ")";
    else if (isExactDecimal(value.type.id) && type.id == TypeId::Float)
        source = "CAST(" + value.sql + " AS REAL)";
    // datetime and smalldatetime read no offset: a datetimeoffset drops it first, as there.
    else if (value.type.id == TypeId::DateTimeOffset &&
             (type.id == TypeId::DateTime || type.id == TypeId::SmallDateTime))
        source = converted(function, value, temporalType(TypeId::DateTime2, 7));
    else if (value.type.id == TypeId::DateTime && hasFractionScale(type.id))
        source = "tsql_datetime_exact(" + value.sql + ")";
    const ConvertedSource sourceKind = isNational(value.type.id)   ? ConvertedSource::NationalText
                                       : isTemporal(value.type.id) ? ConvertedSource::Temporal
                                                                   : ConvertedSource::Other;
    return std::string(function) + "(" + source + ", " + std::to_string(static_cast<int>(type.id)) +
           ", " + std::to_string(type.length) + ", " + std::to_string(type.precision) + ", " +
           std::to_string(type.scale) + ", " + std::to_string(static_cast<int>(sourceKind)) + ")";
}

// ---- expressions ----

// A decimal or money value is canonical decimal text under the decimal collation wherever
// SQLite meets it, so that it keeps every digit and compares, sorts and groups by value; a
// uniqueidentifier is under the collation that orders GUIDs as SQL Server does.
TypedSql Translator::expression(const Expr& expr) {
    TypedSql result = expressionOfKind(expr);
    if (isExactDecimal(result.type.id) && !result.isNullLiteral)
        result.sql = exactText(result.sql);
    if (result.type.id == TypeId::UniqueIdentifier)
        result.sql = guidText(result.sql);
    return result;
}

TypedSql Translator::expressionOfKind(const Expr& expr) {
    switch (expr.kind) {
    case ExprKind::Literal:
        return literal(expr);
    case ExprKind::Null: {
        TypedSql result{"NULL", intType(TypeId::Int)};
        result.isNullLiteral = true;
        return result;
    }
    case ExprKind::Column:
        return column(expr);
    case ExprKind::SystemVariable:
        return systemVariable(expr);
    case ExprKind::Variable:
        return variable(expr);
    case ExprKind::Function:
        return function(expr);
    case ExprKind::Unary:
        return unary(expr);
    case ExprKind::Binary:
        return binary(expr);
    case ExprKind::Subquery:
        return scalarSubquery(*expr.subquery);
    case ExprKind::Case:
        return caseExpression(expr);
    case ExprKind::Cast:
        return cast(expr);
    default:
        return predicate(expr);
    }
}

TypedSql Translator::variable(const Expr& expr) {
    const Variable* found = session_.variable(expr.op);
    if (!found)
        throw SqlError(msg::undeclaredVariable("@" + expr.op));
    std::string sql = isCharacter(found->type.id) ? bindText(found->value) : bind(found->value);
    return TypedSql{sql, found->type, true};
}

TypedSql Translator::literal(const Expr& expr) {
    TypedSql result;
    result.nullable = false;
    switch (expr.literalKind) {
    case sql::LiteralKind::Integer: {
        std::int64_t value = 0;
        auto [end, error] =
            std::from_chars(expr.text.data(), expr.text.data() + expr.text.size(), value);
        if (error == std::errc() && value <= 2147483647) {
            result.sql = bind(value);
            result.type = intType(TypeId::Int);
        } else if (error == std::errc()) {
            result.sql = bind(value);
            result.type = decimalType(static_cast<int>(expr.text.size()), 0);
        } else {
            result.sql = bind(expr.text);
            result.type = decimalType(38, 0);
        }
        return result;
    }
    case sql::LiteralKind::Decimal: {
        size_t point = expr.text.find('.');
        int scale = static_cast<int>(expr.text.size() - point - 1);
        int digits = static_cast<int>(std::count_if(expr.text.begin(), expr.text.end(), ::isdigit));
        result.sql = bind(expr.text);
        result.type = decimalType(std::max(digits, 1), scale);
        return result;
    }
    case sql::LiteralKind::Float:
        result.sql = bind(std::strtod(expr.text.c_str(), nullptr));
        result.type = intType(TypeId::Float);
        return result;
    case sql::LiteralKind::String: {
        // A literal without N is varchar: it holds what the server's code page does.
        const std::string text = expr.national ? expr.text : fitServerCodePage(expr.text);
        result.sql = bindText(text);
        result.type =
            literalTextType(expr.national, characterLength(text, expr.national ? TypeId::NVarChar
                                                                               : TypeId::VarChar));
        result.isStringLiteral = true;
        return result;
    }
    }
    return result;
}

TypedSql Translator::column(const Expr& expr) {
    if (!columnsAllowed_)
        throw SqlError(msg::columnNotPermitted(expr.name.back()));
    const std::string& name = expr.name.back();
    const bool qualified = expr.name.size() > 1;
    for (int level = level_; level >= 0; --level) {
        std::optional<TypedSql> found;
        bool qualifierSeen = false;
        for (const Scope& scope : scopes_) {
            if (scope.level != level ||
                (qualified &&
                 !storage::equalText(expr.name[expr.name.size() - 2], scope.userAlias)))
                continue;
            qualifierSeen = true;
            for (const ColumnInfo& column : scope.table->columns) {
                if (!storage::equalText(column.name, name))
                    continue;
                if (found)
                    throw SqlError(msg::ambiguousColumn(name));
                found = TypedSql{scope.sqlAlias + "." + storage::quoteIdentifier(column.name),
                                 column.type, column.nullable || scope.outer};
            }
        }
        if (found)
            return *found;
        if (qualified && qualifierSeen)
            throw SqlError(msg::invalidColumn(name));
    }
    if (qualified)
        throw SqlError(msg::unboundIdentifier(sql::joinedName(expr.name)));
    throw SqlError(msg::invalidColumn(name));
}

TypedSql Translator::systemVariable(const Expr& expr) {
    const std::string& name = expr.op;
    auto integer = [&](std::int64_t value, TypeId type) {
        return TypedSql{bind(value), intType(type), false};
    };
    auto text = [&](const std::string& value, int length) {
        return TypedSql{bindText(value), textType(TypeId::NVarChar, length), false};
    };
    if (name == "SPID")
        return integer(session_.spid(), TypeId::SmallInt);
    if (name == "TRANCOUNT")
        return integer(session_.transactionCount(), TypeId::Int);
    if (name == "ERROR")
        return integer(session_.lastError(), TypeId::Int);
    if (name == "ROWCOUNT")
        return integer(session_.rowCount(), TypeId::Int);
    if (name == "OPTIONS")
        return integer(session_.options().optionBits(), TypeId::Int);
    if (name == "LOCK_TIMEOUT")
        return integer(session_.options().lockTimeoutMs, TypeId::Int);
    if (name == "MAX_PRECISION")
        return integer(38, TypeId::TinyInt);
    if (name == "VERSION")
        return text(versionText(session_.serverKind()), 300);
    if (name == "SERVERNAME")
        return text(session_.serverName(), 128);
    const DateAndTextSettings& dateAndText = activeDateAndTextSettings();
    if (name == "LANGUAGE")
        return text(std::string(dateAndText.language->name), 128);
    if (name == "DATEFIRST")
        return integer(dateAndText.dateFirst, TypeId::TinyInt);
    if (name == "TEXTSIZE")
        return integer(dateAndText.textSize, TypeId::Int);
    if (name == "IDENTITY")
        return lastIdentity(expr, {});
    throw SqlError(msg::undeclaredVariable("@@" + name));
}

TypedSql Translator::aggregate(const Expr& expr) {
    const std::string& name = expr.op;
    std::string distinct = expr.distinct ? "DISTINCT " : "";
    if (name == "COUNT" || name == "COUNT_BIG") {
        SqlType type = intType(name == "COUNT" ? TypeId::Int : TypeId::BigInt);
        if (expr.starArgument)
            return TypedSql{"count(*)", type, false};
        if (expr.args.size() != 1)
            throw SqlError(msg::wrongArgumentCount(name, 1, 1));
        return TypedSql{"count(" + distinct + expression(*expr.args[0]).sql + ")", type, false};
    }
    if (expr.starArgument || expr.args.size() != 1)
        throw SqlError(msg::wrongArgumentCount(name, 1, 1));
    TypedSql argument = expression(*expr.args[0]);
    SqlType type = argument.type;
    if (name == "MIN" || name == "MAX")
        return TypedSql{(name == "MIN" ? "min(" : "max(") + distinct + argument.sql + ")", type};
    if (isCharacter(type.id) || isTemporal(type.id) || type.id == TypeId::UniqueIdentifier)
        throw SqlError(msg::invalidOperandType(typeName(type.id), name == "SUM" ? "sum" : "avg"));
    if (isInteger(type.id) && type.id != TypeId::BigInt)
        type = intType(TypeId::Int);
    if (isExactDecimal(type.id)) {
        // Each value first at the argument's scale, as a decimal or money expression yields it.
        const bool money = type.id == TypeId::Money;
        if (!money)
            type = decimalType(38, type.scale);
        std::string value = exactText(converted("tsql_cast", argument, type));
        if (name == "AVG" && !money)
            type.scale = std::max(6, type.scale);
        return TypedSql{"tsql_" + std::string(name == "SUM" ? "sum_" : "avg_") +
                            (money ? "money(" : "decimal(") + distinct + value + ")",
                        type};
    }
    if (name == "SUM")
        return TypedSql{"sum(" + distinct + argument.sql + ")", type};
    // AVG of integers is an integer in SQL Server: the fraction is dropped.
    if (isInteger(type.id))
        return TypedSql{"CAST(avg(" + distinct + argument.sql + ") AS INTEGER)", type};
    return TypedSql{"avg(" + distinct + argument.sql + ")", type};
}

TypedSql Translator::unary(const Expr& expr) {
    TypedSql operand = expression(*expr.args[0]);
    if (expr.op == "NOT")
        return TypedSql{"(NOT " + operand.sql + ")", intType(TypeId::Bit)};
    if (expr.op == "-" && isExactDecimal(operand.type.id))
        return TypedSql{"tsql_dec_neg(" + operand.sql + ")", operand.type, operand.nullable};
    return TypedSql{"(" + expr.op + operand.sql + ")", operand.type, operand.nullable};
}

TypedSql Translator::binary(const Expr& expr) {
    const std::string& op = expr.op;
    if (op == "AND" || op == "OR") {
        TypedSql left = expression(*expr.args[0]);
        TypedSql right = expression(*expr.args[1]);
        return TypedSql{"(" + left.sql + " " + op + " " + right.sql + ")", intType(TypeId::Bit)};
    }
    if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=")
        return comparison(expr);
    TypedSql left = expression(*expr.args[0]);
    TypedSql right = expression(*expr.args[1]);
    for (const TypedSql* operand : {&left, &right})
        if (operand->type.id == TypeId::UniqueIdentifier && !operand->isNullLiteral)
            throw SqlError(msg::invalidOperandType("uniqueidentifier", operatorName(op)));
    // The untyped NULL takes the other operand's type, and the result is NULL: SQLite's own
    // operator gives it, and keeps the other operand's parameters in the statement.
    if (left.isNullLiteral || right.isNullLiteral)
        return TypedSql{"(" + left.sql + " + " + right.sql + ")",
                        left.isNullLiteral ? right.type : left.type, true};
    if (op == "+" && isCharacter(left.type.id) && isCharacter(right.type.id)) {
        SqlType type = widerType(left.type, right.type);
        type.id = isNational(left.type.id) || isNational(right.type.id) ? TypeId::NVarChar
                                                                        : TypeId::VarChar;
        type.length = joinedLength(left.type, right.type, isNational(type.id));
        return TypedSql{"(" + left.sql + " || " + right.sql + ")" + kCollate, type};
    }
    if (left.isStringLiteral && isNumeric(right.type.id))
        left = coerceLiteral(*expr.args[0], right.type);
    if (right.isStringLiteral && isNumeric(left.type.id))
        right = coerceLiteral(*expr.args[1], left.type);
    SqlType type = arithmeticType(left.type, right.type, op);
    if (isExactDecimal(type.id) && arithmeticOperator(op.at(0)))
        return TypedSql{"tsql_exact_arith('" + op + "', " + left.sql + ", " + right.sql + ", " +
                            (type.id == TypeId::Money ? "1" : "0") + ", " +
                            std::to_string(type.precision) + ", " + std::to_string(type.scale) +
                            ")",
                        type, left.nullable || right.nullable};
    if (op == "/")
        return TypedSql{"tsql_div(" + left.sql + ", " + right.sql + ")", type};
    if (op == "%")
        return TypedSql{"tsql_mod(" + left.sql + ", " + right.sql + ")", type};
    bool checked = op == "+" || op == "-" || op == "*";
    if (checked && isInteger(type.id) && type.id != TypeId::Bit && isInteger(left.type.id) &&
        isInteger(right.type.id))
        return TypedSql{"tsql_int_arith('" + op + "', " + left.sql + ", " + right.sql + ", " +
                            std::to_string(static_cast<int>(type.id)) + ")",
                        type, left.nullable || right.nullable};
    return TypedSql{"(" + left.sql + " " + op + " " + right.sql + ")", type,
                    left.nullable || right.nullable};
}

TypedSql Translator::comparison(const Expr& expr) {
    return compared(*expr.args[0], expr.op, *expr.args[1]);
}

TypedSql Translator::compared(const Expr& leftExpr, const std::string& op, const Expr& rightExpr) {
    TypedSql left = expression(leftExpr);
    TypedSql right = expression(rightExpr);
    if (convertsBeforeComparing(left, right))
        left = coerceLiteral(leftExpr, right.type);
    if (convertsBeforeComparing(right, left))
        right = coerceLiteral(rightExpr, left.type);
    compareAsOneType(left, right);
    return TypedSql{"(" + left.sql + " " + op + " " + right.sql + ")", intType(TypeId::Bit)};
}

TypedSql Translator::coerceLiteral(const Expr& source, const SqlType& to) {
    SqlType target = to;
    if (isExactDecimal(target.id)) // compare by value, not at the column's scale
        target = decimalType(38, writtenScale(source.text));
    Value converted = convertForColumn(source.text, target, source.national);
    return TypedSql{bind(converted), to, false};
}

TypedSql Translator::predicate(const Expr& expr) {
    std::string negation = expr.negated ? "NOT " : "";
    SqlType bit = intType(TypeId::Bit);
    switch (expr.kind) {
    case ExprKind::IsNull:
        return TypedSql{"(" + expression(*expr.args[0]).sql + " IS " + negation + "NULL)", bit};
    case ExprKind::InList: {
        TypedSql left = expression(*expr.args[0]);
        std::vector<TypedSql> items;
        for (size_t i = 1; i < expr.args.size(); ++i) {
            items.push_back(expression(*expr.args[i]));
            if (convertsBeforeComparing(items.back(), left))
                items.back() = coerceLiteral(*expr.args[i], left.type);
        }
        for (int pass = 0; pass < 2; ++pass) // the left side first takes the widest item's type
            for (TypedSql& item : items)
                compareAsOneType(left, item);
        std::string sql = "(" + left.sql + " " + negation + "IN (";
        for (size_t i = 0; i < items.size(); ++i)
            sql += (i ? ", " : "") + items[i].sql;
        return TypedSql{sql + "))", bit};
    }
    case ExprKind::InSubquery: {
        // The subquery's values convert as the items of a list would.
        TypedSql left = expression(*expr.args[0]);
        TypedSql rows = subquery(*expr.subquery, true);
        TypedSql each{"c", rows.type};
        compareAsOneType(left, each);
        if (each.sql != "c")
            rows.sql = "(WITH s(c) AS " + rows.sql + " SELECT " + each.sql + " FROM s)";
        return TypedSql{"(" + left.sql + " " + negation + "IN " + rows.sql + ")", bit};
    }
    case ExprKind::Like: {
        std::string sql =
            "tsql_like(" + expression(*expr.args[1]).sql + ", " + expression(*expr.args[0]).sql;
        if (expr.args.size() > 2)
            sql += ", " + expression(*expr.args[2]).sql;
        return TypedSql{"(" + negation + sql + "))", bit};
    }
    case ExprKind::Between: {
        TypedSql value = expression(*expr.args[0]);
        TypedSql low = expression(*expr.args[1]);
        TypedSql high = expression(*expr.args[2]);
        if (convertsBeforeComparing(low, value))
            low = coerceLiteral(*expr.args[1], value.type);
        if (convertsBeforeComparing(high, value))
            high = coerceLiteral(*expr.args[2], value.type);
        compareAsOneType(value, low);
        compareAsOneType(value, high);
        compareAsOneType(value, low); // value may have become a float through high
        return TypedSql{"(" + value.sql + " " + negation + "BETWEEN " + low.sql + " AND " +
                            high.sql + ")",
                        bit};
    }
    case ExprKind::Exists:
        return TypedSql{"(" + negation + "EXISTS " + subquery(*expr.subquery, false).sql + ")",
                        bit};
    default:
        throw SqlError(msg::notSupported("This expression"));
    }
}

TypedSql Translator::subquery(const sql::SelectStatement& select, bool singleColumn) {
    std::vector<ColumnInfo> columns;
    std::string sql = selectSql(select, &columns);
    if (singleColumn && columns.size() != 1)
        throw SqlError(msg::subqueryReturnsSeveralColumns());
    SqlType type = columns.empty() ? intType(TypeId::Int) : columns.front().type;
    return TypedSql{"(" + sql + ")", type};
}

// SQLite would take the first row of several; SQL Server refuses them with 512.
TypedSql Translator::scalarSubquery(const sql::SelectStatement& select) {
    TypedSql value = subquery(select, true);
    value.sql = "(CASE WHEN (SELECT COUNT(*) FROM (SELECT 1 FROM " + value.sql +
                " LIMIT 2)) > 1 THEN tsql_several_values() ELSE " + value.sql + " END)";
    return value;
}

// The result takes the type of highest precedence among the THEN and ELSE values. CASE x
// WHEN v is CASE WHEN x = v, so that x and v convert as in any comparison.
TypedSql Translator::caseExpression(const Expr& expr) {
    std::string sql = "(CASE";
    std::size_t at = expr.hasInput ? 1 : 0;
    const std::size_t whenEnd = expr.args.size() - (expr.hasElse ? 1 : 0);
    std::optional<SqlType> type;
    bool nullable = !expr.hasElse;
    auto result = [&](const Expr& value) {
        TypedSql typed = expression(value);
        if (!typed.isNullLiteral)
            type = type ? resultOfBoth(*type, typed.type) : typed.type;
        nullable = nullable || typed.nullable;
        return typed.sql;
    };
    for (; at < whenEnd; at += 2) {
        sql += " WHEN " + (expr.hasInput ? compared(*expr.args[0], "=", *expr.args[at]).sql
                                         : expression(*expr.args[at]).sql);
        sql += " THEN " + result(*expr.args[at + 1]);
    }
    if (expr.hasElse)
        sql += " ELSE " + result(*expr.args.back());
    sql += " END)";
    return TypedSql{sql, type.value_or(intType(TypeId::Int)), nullable};
}

// CAST and CONVERT; character types without a length get 30 characters, as there.
TypedSql Translator::cast(const Expr& expr) {
    sql::TypeSpec spec = expr.castType;
    SqlType type = typeFromSpec(spec, "");
    if (spec.args.empty() && isCharacter(type.id)) {
        spec.args = {30};
        type = typeFromSpec(spec, "");
    }
    TypedSql value = expression(*expr.args[0]);
    if (value.isNullLiteral)
        return TypedSql{"NULL", type, true};
    return TypedSql{converted("tsql_cast", value, type), type, value.nullable};
}

} // namespace standin::engine
