#pragma once

#include "engine/errors/Errors.h"
#include "engine/session/ExecutionContext.h"
#include "sql/Ast.h"

namespace standin::engine {

// One function per kind of statement. Each reports its results and its DONE to the sink;
// a failure is thrown as SqlError (or StatementCancelled) and reported by the executor.

// Queries and data changes (QueryStatements.cpp)
void runSelect(const ExecutionContext& context, const sql::SelectStatement& select);
void runInsert(const ExecutionContext& context, const sql::Insert& insert);
void runUpdate(const ExecutionContext& context, const sql::Update& update);
void runDelete(const ExecutionContext& context, const sql::Delete& remove);
bool evaluateCondition(const ExecutionContext& context, const sql::Expr& condition);
// The value converted to the type (SET @x = value); conversion errors as for a column.
Value evaluateAs(const ExecutionContext& context, const sql::Expr& value, const SqlType& type);

// Tables and databases (DefinitionStatements.cpp)
void runCreateTable(const ExecutionContext& context, const sql::CreateTable& create);
// CREATE TABLE's work without its DONE, for DECLARE @t TABLE too.
void createTable(const ExecutionContext& context, const sql::CreateTable& create);
void runCreateIndex(const ExecutionContext& context, const sql::CreateIndex& create);
void runDropTable(const ExecutionContext& context, const sql::DropTable& drop);
void runCreateDatabase(const ExecutionContext& context, const sql::CreateDatabase& create);
void runDropDatabase(const ExecutionContext& context, const sql::DropDatabase& drop);

// Logins (LoginStatements.cpp)
void runCreateLogin(const ExecutionContext& context, const sql::CreateLogin& create);

// Session state (SessionStatements.cpp)
void runUse(const ExecutionContext& context, const sql::Use& use);
void runSet(const ExecutionContext& context, const sql::SetOption& set);
// SET LANGUAGE, DATEFORMAT, DATEFIRST or TEXTSIZE; false for any other option.
bool runDateAndTextSet(const ExecutionContext& context, const sql::SetOption& set);
// One option of a SET: honoured, or refused with 40517 (195 for a name SET does not know)
// (SetOptionStatement.cpp).
void applySetOption(const ExecutionContext& context, const std::string& option,
                    const sql::SetOption& set);
// One level more of the session's transaction, opening it (and telling the client) at the
// first; the name is the outermost one's.
void beginTransaction(const ExecutionContext& context, const std::string& name);
void runBeginTransaction(const ExecutionContext& context, const sql::BeginTransaction& begin);
void runCommit(const ExecutionContext& context);
void runRollback(const ExecutionContext& context, const sql::RollbackTransaction& rollback);
void runSaveTransaction(const ExecutionContext& context, const sql::SaveTransaction& save);
// Before a statement writes to a database with its connection open: an open transaction
// takes that database's write lock.
void takeWriteLock(const ExecutionContext& context, const storage::DatabaseInfo& database);
// The session's connection to a database a statement writes to, its write lock taken.
storage::SqliteConnection& writableConnection(const ExecutionContext& context,
                                              const storage::DatabaseInfo& database);
void runWaitFor(const ExecutionContext& context, const sql::WaitForDelay& wait);
void runKill(const ExecutionContext& context, const sql::Kill& kill);
void runDeclare(const ExecutionContext& context, const sql::Declare& declare);
void runSetVariable(const ExecutionContext& context, const sql::SetVariable& set);
void runPrint(const ExecutionContext& context, const sql::Print& print);
void runRaiseError(const ExecutionContext& context, const sql::RaiseError& raise);
[[noreturn]] void throwUserError(const ExecutionContext& context, const sql::Throw& thrown);

// A SQLite failure inside a statement: StatementCancelled when the session was cancelled,
// otherwise the SQL Server error it stands for.
[[noreturn]] void rethrowStorageError(const ExecutionContext& context,
                                      const storage::SqliteError& error,
                                      const ConstraintContext& constraint = {});

} // namespace standin::engine
