#pragma once

#include "common/Value.h"
#include "engine/session/ServerContext.h"

#include <string>
#include <vector>

namespace standin::engine {

// The compatibility views sysdatabases and sysprocesses (server-wide) and sysfiles (per
// database), with SQL Server's columns in SQL Server's order. The binary columns
// (sid, waittype) are left out: the stand-in has no binary type.
bool isSystemView(const std::string& name);
const std::vector<ColumnInfo>& systemViewColumns(const std::string& name);
// The view's rows now; database is the one sysfiles describes.
std::vector<Row> systemViewRows(const std::string& name, const ServerContext& server,
                                const storage::DatabaseInfo& database);

// The background processes listed below spid 51.
bool isSystemProcess(int spid);

} // namespace standin::engine
