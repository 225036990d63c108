#pragma once

#include "sql/Ast.h"

namespace standin::engine {

// The command a running statement shows in sys.dm_exec_requests and sysprocesses, in SQL
// Server's words (cut to 16 characters where SQL Server cuts them); null for statements that
// only steer the batch (IF, blocks, variables), which leave the command as it was.
const char* requestCommand(const sql::Statement& statement);

} // namespace standin::engine
