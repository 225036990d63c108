#pragma once

#include "SqlMessage.h"
#include "storage/Sqlite.h"

#include <string>

namespace standin::engine {

// SQL Server's errors, one factory each, so texts live in one place.
namespace errors {
SqlError invalidObject(const std::string& name);     // 208
SqlError invalidColumn(const std::string& name);     // 207
SqlError unboundIdentifier(const std::string& name); // 4104
SqlError databaseMissing(const std::string& name);   // 911
SqlError databaseOffline(const std::string& name);   // 942
SqlError databaseExists(const std::string& name);    // 1801
SqlError notSupported(const std::string& what);      // 40000-range: the stand-in lacks it
} // namespace errors

// What the failing statement was doing, for the wording of constraint errors.
struct ConstraintContext {
    std::string database;
    std::string table;
    const char* verb = "INSERT"; // INSERT, UPDATE
};

// A SQLite failure as the SQL Server error it stands for.
SqlError translateSqliteError(const storage::SqliteError& error, const ConstraintContext& context);

// SQL Server ends the whole batch on these; on the others only the statement ends.
bool abortsBatch(const SqlMessage& message);
// These are followed by 3621 "The statement has been terminated."
bool endsWithStatementTerminated(int number);

} // namespace standin::engine
