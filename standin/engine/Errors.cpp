#include "Errors.h"

#include "SqliteFunctions.h"

#include <algorithm>
#include <sqlite3.h>

namespace standin::engine {

namespace errors {

SqlError invalidObject(const std::string& name) {
    return SqlError(208, 16, 1, "Invalid object name '" + name + "'.");
}
SqlError invalidColumn(const std::string& name) {
    return SqlError(207, 16, 1, "Invalid column name '" + name + "'.");
}
SqlError unboundIdentifier(const std::string& name) {
    return SqlError(4104, 16, 1, "The multi-part identifier \"" + name + "\" could not be bound.");
}
SqlError databaseMissing(const std::string& name) {
    return SqlError(911, 16, 1,
                    "Database '" + name +
                        "' does not exist. Make sure that the name is entered correctly.");
}
SqlError databaseOffline(const std::string& name) {
    return SqlError(942, 14, 4, "Database '" + name + "' cannot be opened because it is offline.");
}
SqlError databaseExists(const std::string& name) {
    return SqlError(1801, 16, 3,
                    "Database '" + name + "' already exists. Choose a different database name.");
}
SqlError notSupported(const std::string& what) {
    return SqlError(40000, 16, 1, what + " is not supported by this server.");
}

} // namespace errors

namespace {

// "NOT NULL constraint failed: t.c" -> "c"
std::string failedColumn(const std::string& message) {
    size_t dot = message.rfind('.');
    return dot == std::string::npos ? message : message.substr(dot + 1);
}

} // namespace

SqlError translateSqliteError(const storage::SqliteError& error, const ConstraintContext& context) {
    if (auto message = decodeFunctionError(error.what()))
        return SqlError(*message);
    std::string qualified = context.database + ".dbo." + context.table;
    switch (error.code()) {
    case SQLITE_CONSTRAINT_NOTNULL:
        return SqlError(515, 16, 2,
                        "Cannot insert the value NULL into column '" + failedColumn(error.what()) +
                            "', table '" + qualified + "'; column does not allow nulls. " +
                            context.verb + " fails.");
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        return SqlError(2627, 14, 1,
                        "Violation of PRIMARY KEY constraint 'PK__" + context.table +
                            "'. Cannot insert duplicate key in object 'dbo." + context.table +
                            "'.");
    case SQLITE_CONSTRAINT_UNIQUE:
        return SqlError(2627, 14, 1,
                        "Violation of UNIQUE KEY constraint 'UQ__" + context.table +
                            "'. Cannot insert duplicate key in object 'dbo." + context.table +
                            "'.");
    default:
        break;
    }
    switch (error.primaryCode()) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return SqlError(1222, 16, 56, "Lock request time out period exceeded.");
    case SQLITE_FULL:
        return SqlError(1105, 17, 2,
                        "Could not allocate space for object in database '" + context.database +
                            "' because the filegroup is full.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return SqlError(824, 24, 2,
                        "SQL Server detected a logical consistency-based I/O error in database '" +
                            context.database + "': " + error.what() + ".");
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        return SqlError(823, 24, 2,
                        "The operating system returned an error to SQL Server during an I/O "
                        "operation in database '" +
                            context.database + "': " + error.what() + ".");
    case SQLITE_TOOBIG:
        return SqlError(8152, 16, 14, "String or binary data would be truncated.");
    default:
        if (std::string(error.what()) == "integer overflow")
            return SqlError(8115, 16, 2,
                            "Arithmetic overflow error converting expression to data type bigint.");
        return SqlError(50000, 16, 1, error.what());
    }
}

bool abortsBatch(const SqlMessage& message) {
    if (message.severity == 15) // compile errors
        return true;
    static const int batchAborting[] = {116, 207, 208, 241, 245, 263, 4104, 8114, 8120};
    return std::find(std::begin(batchAborting), std::end(batchAborting), message.number) !=
           std::end(batchAborting);
}

bool endsWithStatementTerminated(int number) {
    static const int terminating[] = {515, 2627, 8152, 8115, 8134, 235, 1222};
    return std::find(std::begin(terminating), std::end(terminating), number) !=
           std::end(terminating);
}

} // namespace standin::engine
