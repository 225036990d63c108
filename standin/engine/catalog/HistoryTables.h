#pragma once

#include "common/Value.h"
#include "engine/catalog/ServerRelease.h"
#include "storage/Catalog.h"
#include "storage/Sqlite.h"

#include <string>
#include <vector>

namespace standin::engine {

// A table of msdb where SQL Server keeps its backup and restore history: dbo.backupset,
// dbo.restorehistory and their companions, as real tables that queries join like any other.
struct HistoryTable {
    const char* name;
    std::vector<ColumnInfo> columns; // in SQL Server's order, with its names and types
    std::vector<std::string> primaryKey;
    const char* identity = nullptr; // the identity column, from 1 by 1
};

// The history tables with the columns the release has: a column later releases brought
// (backupset.compressed_backup_size with 2008) is named "msdb.dbo.backupset.compressed_backup_size"
// in the release table.
std::vector<HistoryTable> historyTables(const ServerRelease& release);

// Creates the history tables msdb lacks, durably; those it has stay as they are.
void createHistoryTables(const storage::Catalog& catalog, const ServerRelease& release);

// msdb grants public nothing on the history tables: a login outside sysadmin is refused with
// 229 for the permission (SELECT, INSERT, UPDATE, DELETE) the statement needs.
void requireHistoryPermission(bool sysadmin, const storage::DatabaseInfo& database,
                              const std::string& table, const char* permission);

} // namespace standin::engine
