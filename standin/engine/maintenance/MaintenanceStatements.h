#pragma once

#include "engine/ExecutionContext.h"
#include "sql/Ast.h"

namespace standin::maintenance {

// Carries out DBCC CHECKDB, BACKUP DATABASE, RESTORE, ALTER DATABASE SET OFFLINE/ONLINE and
// EXEC of sp_detach_db / sp_attach_db: messages, rows, return status and DONE all go to the
// context's sink; only a cancel is thrown (StatementCancelled).
void executeMaintenanceStatement(const engine::ExecutionContext& context,
                                 const sql::Statement& statement);

} // namespace standin::maintenance
