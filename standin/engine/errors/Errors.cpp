#include "engine/errors/Errors.h"

#include "engine/values/SqliteFunctions.h"
#include "storage/TextCollation.h"

#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <string_view>

namespace standin::engine {

namespace {

// "NOT NULL constraint failed: t.c" -> "c"
std::string failedColumn(const std::string& message) {
    size_t dot = message.rfind('.');
    return dot == std::string::npos ? message : message.substr(dot + 1);
}

// A unique index made on exactly the columns SQLite names is the one that refused the row.
const UniqueIndex* failedIndex(const std::string& message, const ConstraintContext& context) {
    const std::vector<std::string> columns = constraintColumns(message);
    for (const UniqueIndex& index : context.uniqueIndexes)
        if (std::equal(index.columns.begin(), index.columns.end(), columns.begin(), columns.end(),
                       [](const std::string& a, const std::string& b) {
                           return storage::equalText(a, b);
                       }))
            return &index;
    return nullptr;
}

} // namespace

std::vector<std::string> constraintColumns(const std::string& message) {
    std::vector<std::string> columns;
    for (std::size_t at = message.find(": "); at != std::string::npos;
         at = message.find(", ", at + 1)) {
        std::size_t start = message.find('.', at) + 1;
        std::size_t end = message.find(", ", start);
        columns.push_back(message.substr(start, end == std::string::npos ? end : end - start));
    }
    return columns;
}

bool isDuplicateKey(const storage::SqliteError& error) {
    return error.code() == SQLITE_CONSTRAINT_PRIMARYKEY || error.code() == SQLITE_CONSTRAINT_UNIQUE;
}

SqlError translateSqliteError(const storage::SqliteError& error, const ConstraintContext& context) {
    if (auto message = decodeFunctionError(error.what()))
        return SqlError(*message);
    std::string qualified = context.database + ".dbo." + context.table;
    switch (error.code()) {
    case SQLITE_CONSTRAINT_NOTNULL:
        return SqlError(msg::nullNotAllowed(failedColumn(error.what()), qualified, context.verb));
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        return SqlError(msg::duplicateKey("PRIMARY KEY", context.table, context.duplicateKeyValue));
    case SQLITE_CONSTRAINT_UNIQUE:
        if (auto index = failedIndex(error.what(), context))
            return SqlError(
                msg::duplicateIndexKey(context.table, index->name, context.duplicateKeyValue));
        return SqlError(msg::duplicateKey("UNIQUE KEY", context.table, context.duplicateKeyValue));
    default:
        break;
    }
    switch (error.primaryCode()) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return SqlError(msg::lockTimeout());
    case SQLITE_FULL:
        return SqlError(msg::filegroupFull(context.table.empty() ? "" : "dbo." + context.table,
                                           context.database));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return SqlError(msg::logicalIoError(context.database, "incorrect page structure"));
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        return SqlError(msg::osIoError(context.database, "the database file could not be read "
                                                         "or written"));
    case SQLITE_TOOBIG:
        return SqlError(msg::truncated());
    default:
        if (std::string(error.what()) == "integer overflow")
            return SqlError(msg::arithmeticOverflow("expression", "bigint"));
        // Queries nested past what SQLite's parser or expression trees take.
        if (std::string_view(error.what()) == "parser stack overflow" ||
            std::string_view(error.what()).starts_with("Expression tree is too large"))
            return SqlError(msg::nestedTooDeeply());
        return internalFailure(error.what());
    }
}

SqlError internalFailure(const std::string& detail) {
    std::fprintf(stderr, "sqlserver-standin: a statement failed inside the server: %s\n",
                 detail.c_str());
    return SqlError(msg::severeError());
}

bool abortsBatch(const SqlMessage& message) {
    if (message.severity == 15) // compile errors
        return true;
    static const int batchAborting[] = {116, 207, 208,  241,  242,  245,  263,
                                        264, 529, 1205, 4104, 8114, 8120, 40517};
    return std::find(std::begin(batchAborting), std::end(batchAborting), message.number) !=
           std::end(batchAborting);
}

bool endsWithStatementTerminated(int number) {
    static const int terminating[] = {512, 515, 2601, 2627, 8152, 8115, 8134, 235, 1222};
    return std::find(std::begin(terminating), std::end(terminating), number) !=
           std::end(terminating);
}

} // namespace standin::engine
