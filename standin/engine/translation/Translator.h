#pragma once

#include "engine/catalog/ResolvedTable.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace standin::engine {

// An expression as SQLite text with the T-SQL type SQL Server would give it.
struct TypedSql {
    std::string sql;
    SqlType type;
    bool nullable = true;
    bool isStringLiteral = false;
    bool isNullLiteral = false;
};

// A statement ready for SQLite: its text, the values of its ? placeholders, and for a
// query the columns it returns.
struct TranslatedStatement {
    std::string sql;
    std::vector<Value> parameters;
    std::vector<ColumnInfo> columns;
    bool countsRows = true; // false: bookkeeping whose changes the client does not see
};

// The table of an UPDATE's or DELETE's FROM that names the target itself, by its name or
// its alias; null when the FROM holds only other tables.
const sql::TableRef* targetAmongSources(const sql::ObjectName& target,
                                        const sql::ChangeSource& source);

// Turns statements into SQLite SQL with every literal bound as a parameter, so that no
// text from a batch is ever spliced into SQL. Throws SqlError for unknown names, types that
// do not convert, and the other compile-time errors.
class Translator {
public:
    Translator(TableResolver& tables, const SessionValues& session)
        : tables_(tables), session_(session) {}

    TranslatedStatement select(const sql::SelectStatement& select);
    // One statement per group of rows: SQLite takes at most 500 rows in one VALUES.
    std::vector<TranslatedStatement> insert(const sql::Insert& insert, const ResolvedTable& table);
    TranslatedStatement update(const sql::Update& update, const ResolvedTable& table);
    TranslatedStatement deleteRows(const sql::Delete& remove, const ResolvedTable& table);
    // SELECT CASE WHEN condition THEN 1 ELSE 0 END, for IF.
    TranslatedStatement condition(const sql::Expr& condition);
    // SELECT of the value converted to the type, as a variable of that type holds it.
    TranslatedStatement valueAs(const sql::Expr& value, const SqlType& type);
    // The call of the SQLite function that converts a value to the type (tsql_store,
    // tsql_cast).
    static std::string converted(const char* function, const TypedSql& value, const SqlType& type);

private:
    // A table a statement reads: the tables of one FROM share a level, a subquery's are one
    // level deeper and see those outside it.
    struct Scope {
        const ResolvedTable* table;
        std::string sqlAlias;  // t0, t1, ...
        std::string userAlias; // as written, or the table's name
        int level = 0;
        bool outer = false; // the right side of a LEFT JOIN: every column may be NULL
    };

    std::string selectSql(const sql::SelectStatement& select, std::vector<ColumnInfo>* columns);
    // One SELECT without the queries UNION adds; withOrder: its ORDER BY and TOP apply here.
    std::string querySql(const sql::SelectStatement& select, std::vector<ColumnInfo>& columns,
                         std::vector<std::string>& aliases, bool withOrder);
    std::string unionSql(const sql::SelectStatement& select, const std::string& firstSql,
                         std::vector<ColumnInfo>& combined,
                         const std::vector<std::string>& aliases);
    std::string unionPart(const sql::SelectStatement& select, const std::string& sql,
                          const std::vector<ColumnInfo>& columns,
                          const std::vector<ColumnInfo>& combined);
    std::string pageClause(const sql::SelectStatement& select);
    std::string rowCountOf(const sql::Expr& count, bool fetch);
    std::string unionOrderItem(const sql::OrderItem& item, const std::vector<std::string>& aliases);
    ResolvedTable tableOf(const sql::TableRef& ref);
    static ResolvedTable withRowidExposed(ResolvedTable table, bool expose);
    ResolvedTable namedQuery(const std::string& name, const std::string& sql,
                             std::vector<ColumnInfo> columns,
                             const std::vector<std::string>& names);
    std::string fromClause(const sql::SelectStatement& select, std::deque<ResolvedTable>& tables);
    std::string fromClause(const sql::TableRef& first, const std::vector<sql::Join>& joins,
                           std::deque<ResolvedTable>& tables);
    // An UPDATE's or DELETE's target alias, its FROM clause and the condition that ties the
    // target's rows to their own place in that FROM (empty when the FROM does not name it).
    struct ChangeScope {
        std::string alias;
        std::string from;
        std::string sameRow;
    };
    ChangeScope changeScope(const sql::ObjectName& target,
                            const std::optional<sql::ChangeSource>& source,
                            const ResolvedTable& table, std::deque<ResolvedTable>& tables);
    std::string limitedWhere(const ResolvedTable& table, const ChangeScope& scope,
                             const std::string& from, const std::string& where) const;
    std::string whereClause(const std::string& sameRow, const sql::Expr* where);
    std::string tableInScope(const sql::TableRef& ref, std::deque<ResolvedTable>& tables,
                             bool outer);
    void checkGrouping(const sql::SelectStatement& select) const;
    void selectItems(const sql::SelectStatement& select, std::string& sql,
                     std::vector<ColumnInfo>* columns, std::vector<std::string>& aliases);
    bool isColumnOfThisLevel(const std::string& name) const;
    std::string orderItem(const sql::OrderItem& item, const std::vector<std::string>& aliases);

    TypedSql expression(const sql::Expr& expr);
    TypedSql expressionOfKind(const sql::Expr& expr);
    TypedSql literal(const sql::Expr& expr);
    TypedSql column(const sql::Expr& expr);
    TypedSql systemVariable(const sql::Expr& expr);
    TypedSql variable(const sql::Expr& expr);
    TypedSql function(const sql::Expr& expr);
    TypedSql caseExpression(const sql::Expr& expr);
    TypedSql cast(const sql::Expr& expr);
    TypedSql aggregate(const sql::Expr& expr);
    // f(...) OVER (...) (WindowFunctionCalls.cpp).
    TypedSql windowFunction(const sql::Expr& expr);
    std::string windowClause(const sql::WindowSpec& window);

    // The built-in scalar functions: the table in BuiltInFunctions.cpp names them and their
    // argument counts; TextFunctionCalls.cpp, NumberFunctionCalls.cpp and
    // DateFunctionCalls.cpp hold the families. `args` holds the translated arguments of
    // those that take values.
    using Arguments = std::vector<TypedSql>;
    TypedSql dbName(const sql::Expr& expr, const Arguments& args);
    TypedSql dbId(const sql::Expr& expr, const Arguments& args);
    TypedSql serverProperty(const sql::Expr& expr, const Arguments& args);
    TypedSql loginName(const sql::Expr& expr, const Arguments& args);
    TypedSql userName(const sql::Expr& expr, const Arguments& args);
    TypedSql clientName(const sql::Expr& expr, const Arguments& args);
    TypedSql objectId(const sql::Expr& expr, const Arguments& args);
    TypedSql objectName(const sql::Expr& expr, const Arguments& args);
    TypedSql newId(const sql::Expr& expr, const Arguments& args);
    TypedSql caughtError(const sql::Expr& expr, const Arguments& args);
    TypedSql firstNotNull(const sql::Expr& expr, const Arguments& args);
    TypedSql nullIf(const sql::Expr& expr, const Arguments& args);
    TypedSql choice(const sql::Expr& expr, const Arguments& args);
    TypedSql dataLength(const sql::Expr& expr, const Arguments& args);
    // Text.
    TypedSql caseOrTrim(const sql::Expr& expr, const Arguments& args);
    TypedSql length(const sql::Expr& expr, const Arguments& args);
    TypedSql substring(const sql::Expr& expr, const Arguments& args);
    TypedSql edge(const sql::Expr& expr, const Arguments& args);
    TypedSql replaced(const sql::Expr& expr, const Arguments& args);
    TypedSql charIndex(const sql::Expr& expr, const Arguments& args);
    TypedSql patIndex(const sql::Expr& expr, const Arguments& args);
    TypedSql stuff(const sql::Expr& expr, const Arguments& args);
    TypedSql replicate(const sql::Expr& expr, const Arguments& args);
    TypedSql spaces(const sql::Expr& expr, const Arguments& args);
    TypedSql reversed(const sql::Expr& expr, const Arguments& args);
    TypedSql concat(const sql::Expr& expr, const Arguments& args);
    TypedSql character(const sql::Expr& expr, const Arguments& args);
    TypedSql characterCode(const sql::Expr& expr, const Arguments& args);
    // Numbers.
    TypedSql absolute(const sql::Expr& expr, const Arguments& args);
    TypedSql rounded(const sql::Expr& expr, const Arguments& args);
    TypedSql wholeNumber(const sql::Expr& expr, const Arguments& args);
    TypedSql sign(const sql::Expr& expr, const Arguments& args);
    TypedSql power(const sql::Expr& expr, const Arguments& args);
    TypedSql floatFunction(const sql::Expr& expr, const Arguments& args);
    TypedSql numericText(const sql::Expr& expr, const Arguments& args);
    // Dates; the date part of those that take one is a word, read as written.
    TypedSql now(const sql::Expr& expr, const Arguments& args);
    TypedSql datePartOf(const sql::Expr& expr, const Arguments& args);
    TypedSql dateAdd(const sql::Expr& expr, const Arguments& args);
    TypedSql dateDiff(const sql::Expr& expr, const Arguments& args);
    TypedSql endOfMonth(const sql::Expr& expr, const Arguments& args);
    // A value as datetime, for the date functions: 8116 for types that do not convert.
    TypedSql asTemporal(const TypedSql& value, int position, const std::string& function);
    TypedSql unary(const sql::Expr& expr);
    TypedSql binary(const sql::Expr& expr);
    TypedSql comparison(const sql::Expr& expr);
    TypedSql compared(const sql::Expr& left, const std::string& op, const sql::Expr& right);
    TypedSql predicate(const sql::Expr& expr);
    TypedSql subquery(const sql::SelectStatement& select, bool singleColumn);
    TypedSql scalarSubquery(const sql::SelectStatement& select);

    // A string literal compared with or stored into a typed value converts first.
    TypedSql coerceLiteral(const sql::Expr& source, const SqlType& to);
    std::string storeValue(const sql::Expr& value, const ColumnInfo& column);
    std::string bind(Value value);
    // A text parameter compared under the server's collation.
    std::string bindText(Value text);
    TranslatedStatement insertSelect(const sql::SelectStatement& select, const std::string& head,
                                     const std::vector<const ColumnInfo*>& targets,
                                     const ResolvedTable& table);
    // The identity value of the row-th new row (from 0), or of each row of a query.
    std::string identityValue(const ResolvedTable& table, const ColumnInfo& column,
                              std::optional<std::size_t> row);
    TranslatedStatement advanceIdentity(const ResolvedTable& table,
                                        std::optional<std::size_t> rows);
    TypedSql lastIdentity(const sql::Expr& expr, const Arguments& args);
    std::string newAlias();

    TableResolver& tables_;
    const SessionValues& session_;
    std::vector<Scope> scopes_;
    std::vector<const sql::CommonTable*> commonTables_; // the WITH tables in view, inner last
    std::vector<std::string> expandingCommonTables_;    // whose query is being translated
    const sql::TableRef* rowidExposedFor_ = nullptr;    // an UPDATE's target in its own FROM
    std::vector<Value> parameters_;
    int aliasCount_ = 0;
    int level_ = 0;
    bool columnsAllowed_ = true;
};

} // namespace standin::engine
