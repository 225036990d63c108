#pragma once

#include "engine/session/ExecutionContext.h"
#include "sql/Ast.h"

namespace standin::engine {

// The system procedures that only report, each with its results and then the return status
// 0: sp_tables, sp_columns, sp_pkeys and sp_datatype_info, which ODBC drivers call for
// SQLTables, SQLColumns, SQLPrimaryKeys and SQLGetTypeInfo, sp_who and sp_helpdb, which
// administrators run, and xp_fixeddrives and xp_dirtree (FileSystemProcedures.h), through
// which management tools browse the server's machine; those the release has.
bool isReportingProcedure(const ServerContext& server, const sql::Execute& exec);
void runReportingProcedure(const ExecutionContext& context, const sql::Execute& exec);

// Sends one result of such a procedure: its columns, then its rows, counted.
void sendResult(const ExecutionContext& context, const std::vector<ColumnInfo>& columns,
                std::vector<Row> rows);

} // namespace standin::engine
