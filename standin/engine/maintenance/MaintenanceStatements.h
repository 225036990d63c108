#pragma once

#include "engine/session/ExecutionContext.h"
#include "sql/Ast.h"

namespace standin::maintenance {

// The maintenance statements, one function per kind. Each sends its messages, rows and DONE
// to the context's sink; a failure is thrown as SqlError with every message it ends with, and
// a cancel as StatementCancelled.
void runDbccStatement(const engine::ExecutionContext& context, const sql::DbccCheckDb& dbcc);
void runBackupStatement(const engine::ExecutionContext& context,
                        const sql::BackupDatabase& statement);
void runRestoreStatement(const engine::ExecutionContext& context,
                         const sql::RestoreStatement& restore);
void runAlterDatabaseStatement(const engine::ExecutionContext& context,
                               const sql::AlterDatabaseSetState& alter);
// EXEC of sp_detach_db or sp_attach_db: the return status (0) before DONEPROC on success.
void runExecuteStatement(const engine::ExecutionContext& context, const sql::Execute& exec);

// CREATE DATABASE ... FOR ATTACH: an attach of the files named, as sp_attach_db.
void runCreateForAttachStatement(const engine::ExecutionContext& context,
                                 const sql::CreateDatabase& create);

// The procedures the server carries out; EXEC of any other fails with 2812.
bool isSystemProcedure(const sql::Execute& exec);

} // namespace standin::maintenance
