#pragma once

#include "common/Messages.h"
#include "engine/catalog/ResolvedTable.h"
#include "storage/Sqlite.h"

#include <string>

namespace standin::engine {

// What the failing statement was doing, for the wording of constraint errors.
struct ConstraintContext {
    std::string database;
    std::string table;
    const char* verb = "INSERT";            // INSERT, UPDATE
    std::vector<UniqueIndex> uniqueIndexes; // CREATE UNIQUE INDEX's, reported as 2601
    std::string duplicateKeyValue;          // "1, abc": the key a 2627 or 2601 met
};

// The columns of a key SQLite refused a duplicate of: "UNIQUE constraint failed: t.a, t.b"
// gives a and b.
std::vector<std::string> constraintColumns(const std::string& sqliteMessage);
bool isDuplicateKey(const storage::SqliteError& error);

// A SQLite failure as the SQL Server error it stands for.
SqlError translateSqliteError(const storage::SqliteError& error, const ConstraintContext& context);

// A failure inside the server that the client must not read about in the storage's own
// words: the detail goes to the server's log, the client gets SQL Server's severe error.
SqlError internalFailure(const std::string& detail);

// SQL Server ends the whole batch on these; on the others only the statement ends.
bool abortsBatch(const SqlMessage& message);
// These are followed by 3621 "The statement has been terminated."
bool endsWithStatementTerminated(int number);

} // namespace standin::engine
