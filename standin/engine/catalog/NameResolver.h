#pragma once

#include "engine/catalog/ResolvedTable.h"
#include "engine/catalog/SystemViews.h"
#include "engine/session/ExecutionContext.h"

#include <optional>

namespace standin::engine {

// Resolves the tables a statement names within one database, reached through the
// session's connection to it. System views are filled into temporary tables of that
// connection when named, so that they take part in queries like tables.
class NameResolver final : public TableResolver {
public:
    NameResolver(const ExecutionContext& context, storage::DatabaseInfo database,
                 storage::SqliteConnection& connection)
        : context_(context), database_(std::move(database)), connection_(connection) {}

    ResolvedTable resolve(const sql::ObjectName& name) override;
    ResolvedTable resolveFunction(const sql::ObjectName& name,
                                  const std::vector<std::string>& arguments) override;
    std::optional<ResolvedTable> findUserTable(const std::string& name);
    // Every user table of the database, in the order of their object ids.
    std::vector<ResolvedTable> userTables();

private:
    std::vector<UniqueIndex> uniqueIndexesOf(const std::string& table);
    const ServerRelease& release() const;
    ResolvedTable materializeSystemView(const SystemView& view,
                                        const storage::DatabaseInfo& database);

    const ExecutionContext& context_;
    storage::DatabaseInfo database_;
    storage::SqliteConnection& connection_;
};

// The session values expressions read, taken from a statement's context.
class ContextSessionValues final : public SessionValues {
public:
    explicit ContextSessionValues(const ExecutionContext& context) : context_(context) {}
    std::int64_t spid() const override;
    std::int64_t transactionCount() const override;
    std::int64_t rowCount() const override;
    std::string currentDatabase() const override;
    std::string loginName() const override;
    std::vector<std::pair<std::int64_t, std::string>> databaseNames() const override;
    Value databaseId(const std::string& name) const override;
    const Variable* variable(const std::string& name) const override;
    Value lastIdentity() const override;
    const ClientInfo& client() const override;
    int lastError() const override;
    const SqlMessage* caughtError() const override;
    std::string machineName() const override;
    std::string instanceName() const override;
    std::string serverName() const override;
    const InstanceFolders& instanceFolders() const override;
    char pathSeparator() const override;
    const ServerKind& serverKind() const override;
    const SessionOptions& options() const override;

private:
    const ExecutionContext& context_;
};

// A column as SQLite declares it: its T-SQL type, and text under the server's collation.
std::string columnDeclaration(const ColumnInfo& column);

// Names the stand-in keeps for itself inside data files (and SQLite for itself).
bool isReservedTableName(const std::string& name);

// The database a possibly qualified table name lives in: its own database part, or the
// session's current database. 208 for a database part that names no database.
storage::DatabaseInfo databaseOf(const ExecutionContext& context, const sql::ObjectName& name);

} // namespace standin::engine
