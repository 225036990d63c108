#pragma once

#include "engine/session/ExecutionContext.h"
#include "sql/Ast.h"

namespace standin::engine {

// The system procedures that only report, each with its results and then the return status
// 0: sp_tables, sp_columns, sp_pkeys and sp_datatype_info, which ODBC drivers call for
// SQLTables, SQLColumns, SQLPrimaryKeys and SQLGetTypeInfo, and sp_who and sp_helpdb, which
// administrators run.
bool isReportingProcedure(const sql::Execute& exec);
void runReportingProcedure(const ExecutionContext& context, const sql::Execute& exec);

} // namespace standin::engine
