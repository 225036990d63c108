// Functions over a window of rows: ROW_NUMBER, RANK, DENSE_RANK and NTILE, and the
// aggregates with OVER. SQLite computes them as SQL Server does; the translation only
// spells the window and types the result.
#include "common/AsciiCase.h"
#include "common/Messages.h"
#include "engine/translation/Translator.h"
#include "engine/translation/TypedSqlRules.h"
#include "engine/values/TypeSystem.h"

namespace standin::engine {

namespace {

bool isRanking(const std::string& name) {
    return name == "ROW_NUMBER" || name == "RANK" || name == "DENSE_RANK" || name == "NTILE";
}

std::string boundSql(const sql::FrameBound& bound) {
    using Kind = sql::FrameBound::Kind;
    switch (bound.kind) {
    case Kind::UnboundedPreceding:
        return "UNBOUNDED PRECEDING";
    case Kind::Preceding:
        return std::to_string(bound.rows) + " PRECEDING";
    case Kind::CurrentRow:
        return "CURRENT ROW";
    case Kind::Following:
        return std::to_string(bound.rows) + " FOLLOWING";
    case Kind::UnboundedFollowing:
        return "UNBOUNDED FOLLOWING";
    }
    return {};
}

// SQLite writes frames as SQL Server does.
std::string frameSql(const sql::WindowFrame& frame) {
    return std::string(frame.range ? " RANGE" : " ROWS") + " BETWEEN " + boundSql(frame.start) +
           " AND " + boundSql(frame.end);
}

} // namespace

std::string Translator::windowClause(const sql::WindowSpec& window) {
    std::string sql = " OVER (";
    for (std::size_t i = 0; i < window.partitionBy.size(); ++i)
        sql += (i ? ", " : "PARTITION BY ") + expression(*window.partitionBy[i]).sql;
    for (std::size_t i = 0; i < window.orderBy.size(); ++i) {
        const sql::OrderItem& item = window.orderBy[i];
        sql += (i                            ? ", "
                : window.partitionBy.empty() ? "ORDER BY "
                                             : " ORDER BY ") +
               expression(*item.expr).sql + (item.descending ? " DESC" : "");
    }
    if (window.frame)
        sql += frameSql(*window.frame);
    return sql + ")";
}

TypedSql Translator::windowFunction(const sql::Expr& expr) {
    const std::string& name = expr.op;
    if (expr.distinct)
        throw SqlError(msg::distinctWithOver());
    if (!isRanking(name)) {
        if (!isAggregate(name))
            throw SqlError(msg::notWindowFunction(name));
        TypedSql aggregated = aggregate(expr);
        aggregated.sql += windowClause(*expr.over);
        return aggregated;
    }
    if (expr.over->orderBy.empty())
        throw SqlError(msg::rankingWithoutOrder(name));
    const std::size_t arguments = name == "NTILE" ? 1 : 0;
    if (expr.args.size() != arguments)
        throw SqlError(msg::wrongArgumentCount(name, arguments, arguments));
    std::string sql = asciiLower(name) + "(";
    if (arguments)
        sql += expression(*expr.args[0]).sql;
    return TypedSql{sql + ")" + windowClause(*expr.over), intType(TypeId::BigInt), false};
}

} // namespace standin::engine
