#pragma once

#include "common/SqlMessage.h"
#include "common/Value.h"
#include "engine/interface/ServerKind.h"
#include "engine/interface/Session.h"
#include "engine/session/BatchVariables.h"
#include "engine/session/InstanceFolders.h"
#include "engine/session/SessionOptions.h"
#include "sql/Ast.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin::engine {

struct IdentityColumn {
    std::string column;
    std::int64_t seed = 1;
    std::int64_t increment = 1;
};

// Where SQLite keeps a table of that name: a #table lives only as long as the session's
// connection, and a table variable (@t) as long as its batch, in the connection's temp
// schema, never in the database's file.
inline bool isTemporaryTable(const std::string& name) {
    return !name.empty() && (name.front() == '#' || name.front() == '@');
}
inline std::string schemaOf(const std::string& table) {
    return isTemporaryTable(table) ? "temp" : "main";
}

// An index made by CREATE UNIQUE INDEX, as SQL Server names it in 2601.
struct UniqueIndex {
    std::string name;
    std::vector<std::string> columns;
};

// A table (or system view) a statement names, as SQLite reaches it.
struct ResolvedTable {
    std::string sqlName; // schema-qualified and quoted for SQLite: main."t", temp."sysfiles"
    std::string name;    // the table's own name
    int objectId = 0;    // a user table's place in the database's schema, as CHECKDB names it
    std::vector<ColumnInfo> columns;
    bool systemView = false;
    std::optional<IdentityColumn> identity;
    std::vector<UniqueIndex> uniqueIndexes;
    std::vector<std::string> primaryKey; // its columns in key order; empty: none
};

// Finds tables for the translator; throws SqlError 208 for unknown ones.
class TableResolver {
public:
    virtual ~TableResolver() = default;
    virtual ResolvedTable resolve(const sql::ObjectName& name) = 0;
    // A system table-valued function, called with its arguments as translated SQL.
    virtual ResolvedTable resolveFunction(const sql::ObjectName& name,
                                          const std::vector<std::string>& arguments) = 0;
};

// Values of the session that expressions can read: @@SPID, DB_NAME(), ...
class SessionValues {
public:
    virtual ~SessionValues() = default;
    virtual std::int64_t spid() const = 0;
    virtual std::int64_t transactionCount() const = 0;
    virtual std::int64_t rowCount() const = 0;
    virtual std::string currentDatabase() const = 0;
    virtual std::string loginName() const = 0;
    virtual std::vector<std::pair<std::int64_t, std::string>> databaseNames() const = 0; // by dbid
    virtual Value databaseId(const std::string& name) const = 0;
    virtual const Variable* variable(const std::string& name) const = 0; // null: undeclared
    virtual Value lastIdentity() const = 0;            // @@IDENTITY, SCOPE_IDENTITY()
    virtual const ClientInfo& client() const = 0;      // HOST_NAME(), APP_NAME()
    virtual int lastError() const = 0;                 // @@ERROR
    virtual const SqlMessage* caughtError() const = 0; // ERROR_NUMBER() ...; null outside CATCH
    virtual std::string machineName() const = 0;       // SERVERPROPERTY('MachineName')
    virtual std::string instanceName() const = 0;      // empty for the default instance
    virtual std::string serverName() const = 0;        // @@SERVERNAME: machine[\instance]
    virtual const InstanceFolders& instanceFolders() const = 0; // server paths
    virtual char pathSeparator() const = 0;                     // "\\" on Windows, "/" on Linux
    virtual const ServerKind& serverKind() const = 0;           // the release and edition it plays
    virtual const SessionOptions& options() const = 0;          // SET ROWCOUNT, @@OPTIONS
};

} // namespace standin::engine
