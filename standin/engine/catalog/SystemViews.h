#pragma once

#include "common/Value.h"
#include "engine/catalog/ResolvedTable.h"
#include "engine/catalog/ServerRelease.h"
#include "engine/session/ServerContext.h"

#include <functional>
#include <string>
#include <vector>

namespace standin::engine {

// What a view's rows are made of: the server, the database the statement reads, and that
// database's user tables in the order of their object ids.
struct ViewSource {
    const ServerContext& server;
    const storage::DatabaseInfo& database;
    std::function<std::vector<ResolvedTable>()> userTables;
    // The session whose statement reads the view: the views of server state show a session
    // without VIEW SERVER STATE only its own rows.
    const SessionImpl* reader = nullptr;
};

// A system view with SQL Server's columns in SQL Server's order; the binary columns (sid,
// waittype, owner_sid, security_id, sql_handle) are left out, as the stand-in has no binary
// type, and so are the uniqueidentifier ones (file_guid, connection_id and the fork and base
// GUIDs).
struct SystemView {
    // "sys" or "INFORMATION_SCHEMA"; empty for the compatibility views (sysdatabases and
    // the like), which any of dbo, sys or no schema reaches.
    const char* schema;
    const char* name;
    const std::vector<ColumnInfo>& columns;
    std::vector<Row> (*rows)(const ViewSource& source);
    bool describesTables = false; // reads the user tables of the statement's database
};

// A system table-valued function: its columns, and the SQLite table (a table-valued
// function or a query) that gives its rows from its arguments' SQL.
struct SystemFunction {
    const char* schema;
    const char* name;
    const std::vector<ColumnInfo>& columns;
    std::string (*sqliteTable)(const std::vector<std::string>& arguments);
    std::size_t arguments;
};

// The function a schema and name denote, when the release has it; null for other names.
const SystemFunction* findSystemFunction(const ServerRelease& release, const std::string& schema,
                                         const std::string& name);

// The view a schema and name denote, when the release has it; null for other names.
const SystemView* findSystemView(const ServerRelease& release, const std::string& schema,
                                 const std::string& name);

// Every system view the release has, for the catalog procedures' lists.
std::vector<const SystemView*> allSystemViews(const ServerRelease& release);

// The places among the view's columns (and its rows' values) of those the release has.
std::vector<std::size_t> columnsInRelease(const ServerRelease& release, const SystemView& view);

// The views of a database's tables and columns (SchemaViews.cpp).
const std::vector<SystemView>& schemaViews();

// The background processes listed below spid 51.
bool isSystemProcess(int spid);

} // namespace standin::engine
