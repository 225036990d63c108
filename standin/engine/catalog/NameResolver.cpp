#include "engine/catalog/NameResolver.h"

#include "common/Messages.h"
#include "engine/catalog/HistoryTables.h"
#include "engine/catalog/IdentityColumns.h"
#include "engine/catalog/SystemViews.h"
#include "engine/interface/Engine.h"
#include "engine/values/TypeSystem.h"
#include "storage/DatabaseFiles.h"
#include "storage/TextCollation.h"

#include <algorithm>

namespace standin::engine {

std::string columnDeclaration(const ColumnInfo& column) {
    std::string declaration =
        storage::quoteIdentifier(column.name) + " " + declaredType(column.type);
    if (isCharacter(column.type.id))
        declaration += std::string(" COLLATE ") + storage::kCollationName;
    return declaration;
}

bool isReservedTableName(const std::string& name) {
    std::string folded = storage::foldCase(name);
    return folded.rfind("__standin", 0) == 0 || folded.rfind("sqlite_", 0) == 0;
}

storage::DatabaseInfo databaseOf(const ExecutionContext& context, const sql::ObjectName& name) {
    std::string database = name.database();
    if (database.empty())
        return context.currentDatabase();
    auto found = context.server.catalog->find(database);
    if (!found)
        throw SqlError(msg::invalidObject(name.written));
    if (found->state == storage::DatabaseState::Offline)
        throw SqlError(msg::databaseOffline(found->name));
    return *found;
}

ResolvedTable NameResolver::resolve(const sql::ObjectName& name) {
    const std::string schema = name.schema();
    const SystemView* view = findSystemView(release(), schema, name.object());
    const bool userSchema = schema.empty() || storage::equalText(schema, "dbo");
    if ((!view && !userSchema && !storage::equalText(schema, "sys")) || name.parts.size() > 3 ||
        name.object().empty())
        throw SqlError(msg::invalidObject(name.written));
    storage::DatabaseInfo database = databaseOf(context_, name);
    const bool sameDatabase = database.dbid == database_.dbid;
    if (sameDatabase && userSchema) {
        requireHistoryPermission(context_.session.isSysadmin(), database, name.object(), "SELECT");
        if (auto table = findUserTable(name.object()))
            return *table;
    }
    if (view && (sameDatabase || !view->describesTables))
        return materializeSystemView(*view, database);
    if (!sameDatabase)
        throw SqlError(msg::notSupported("A table of another database inside this statement"));
    throw SqlError(msg::invalidObject(name.written));
}

ResolvedTable NameResolver::resolveFunction(const sql::ObjectName& name,
                                            const std::vector<std::string>& arguments) {
    const SystemFunction* function = findSystemFunction(release(), name.schema(), name.object());
    if (!function || name.parts.size() > 3)
        throw SqlError(msg::invalidObject(name.written));
    if (arguments.size() < function->arguments)
        throw SqlError(msg::tooFewArguments(name.written));
    if (arguments.size() > function->arguments)
        throw SqlError(msg::tooManyArguments(name.written));
    ResolvedTable table;
    table.name = function->name;
    table.sqlName = function->sqliteTable(arguments);
    table.columns = function->columns;
    table.systemView = true;
    return table;
}

const ServerRelease& NameResolver::release() const {
    return serverRelease(context_.server);
}

std::optional<ResolvedTable> NameResolver::findUserTable(const std::string& name) {
    if (isReservedTableName(name))
        return std::nullopt;
    const std::string schema = schemaOf(name);
    auto lookup = connection_.prepareCached("SELECT name, rowid FROM " + schema +
                                            ".sqlite_master WHERE type = 'table' AND name = "
                                            "?1 COLLATE " +
                                            storage::kCollationName);
    lookup.bind(1, name);
    if (!lookup.step())
        return std::nullopt;
    ResolvedTable table;
    table.name = lookup.columnText(0);
    table.objectId = static_cast<int>(lookup.columnInt(1));
    table.sqlName = schema + "." + storage::quoteIdentifier(table.name);
    auto columns = connection_.prepareCached(
        "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1, ?2)");
    columns.bind(1, table.name);
    columns.bind(2, schema);
    std::vector<std::pair<std::int64_t, std::string>> keyColumns;
    while (columns.step()) {
        SqlType type =
            parseDeclaredType(columns.columnText(1)).value_or(textType(TypeId::NVarChar, 4000));
        table.columns.push_back({columns.columnText(0), type, columns.columnInt(2) == 0});
        if (columns.columnInt(3) > 0)
            keyColumns.emplace_back(columns.columnInt(3), columns.columnText(0));
    }
    std::sort(keyColumns.begin(), keyColumns.end());
    for (auto& [order, name] : keyColumns)
        table.primaryKey.push_back(std::move(name));
    table.identity = findIdentityColumn(connection_, table.name);
    table.uniqueIndexes = uniqueIndexesOf(table.name);
    return table;
}

std::vector<ResolvedTable> NameResolver::userTables() {
    std::vector<std::string> names;
    auto list = connection_.prepareCached(
        "SELECT name FROM main.sqlite_master WHERE type = 'table' ORDER BY rowid");
    while (list.step())
        names.push_back(list.columnText(0));
    std::vector<ResolvedTable> tables;
    for (const std::string& name : names)
        if (auto table = findUserTable(name))
            tables.push_back(std::move(*table));
    return tables;
}

// The indexes CREATE UNIQUE INDEX made, stored as "table.index" since SQLite names indexes
// per database and SQL Server per table.
std::vector<UniqueIndex> NameResolver::uniqueIndexesOf(const std::string& table) {
    std::vector<UniqueIndex> indexes;
    auto list = connection_.prepareCached(
        "SELECT name FROM pragma_index_list(?1, ?2) WHERE \"unique\" AND origin = 'c'");
    list.bind(1, table);
    list.bind(2, schemaOf(table));
    while (list.step()) {
        std::string stored = list.columnText(0);
        UniqueIndex index{stored.substr(std::min(stored.size(), table.size() + 1)), {}};
        auto columns =
            connection_.prepareCached("SELECT name FROM pragma_index_info(?1, ?2) ORDER BY seqno");
        columns.bind(1, stored);
        columns.bind(2, schemaOf(table));
        while (columns.step())
            index.columns.push_back(columns.columnText(0));
        indexes.push_back(std::move(index));
    }
    return indexes;
}

// Each view has a temporary table of its own, named with its schema, since sys.tables and
// INFORMATION_SCHEMA.TABLES share a name.
ResolvedTable NameResolver::materializeSystemView(const SystemView& view,
                                                  const storage::DatabaseInfo& database) {
    // A column the release lacks is not there at all: naming it gives 207.
    const std::vector<std::size_t> present = columnsInRelease(release(), view);
    std::vector<ColumnInfo> columns;
    for (std::size_t i : present)
        columns.push_back(view.columns[i]);
    ResolvedTable table;
    table.name = view.name;
    table.sqlName =
        "temp." + storage::quoteIdentifier(storage::foldCase(
                      std::string(*view.schema ? view.schema : "dbo") + "." + view.name));
    table.columns = columns;
    table.systemView = true;
    std::string create = "CREATE TEMP TABLE IF NOT EXISTS " + table.sqlName + " (";
    std::string insert = "INSERT INTO " + table.sqlName + " VALUES (";
    for (size_t i = 0; i < columns.size(); ++i) {
        create += (i ? ", " : "") + columnDeclaration(columns[i]);
        insert += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    connection_.exec(create + ")");
    connection_.exec("DELETE FROM " + table.sqlName);
    auto statement = connection_.prepare(insert + ")");
    ViewSource source{context_.server, database, [this] { return userTables(); },
                      &context_.session};
    for (const Row& row : view.rows(source)) {
        statement.reset();
        for (size_t i = 0; i < present.size(); ++i)
            statement.bind(static_cast<int>(i + 1), row[present[i]]);
        statement.step();
    }
    return table;
}

std::int64_t ContextSessionValues::spid() const {
    return context_.session.spid();
}
std::int64_t ContextSessionValues::transactionCount() const {
    return context_.session.transactionCount;
}
std::int64_t ContextSessionValues::rowCount() const {
    return context_.session.lastRowCount;
}
std::string ContextSessionValues::currentDatabase() const {
    return context_.session.currentDatabase();
}
std::string ContextSessionValues::loginName() const {
    return context_.session.loginName();
}

int ContextSessionValues::lastError() const {
    return context_.session.lastError;
}

const SqlMessage* ContextSessionValues::caughtError() const {
    return context_.caughtError;
}

std::string ContextSessionValues::machineName() const {
    return context_.server.machineName;
}

std::string ContextSessionValues::instanceName() const {
    return context_.server.instanceName;
}

std::string ContextSessionValues::serverName() const {
    return serverNameOf(context_.server.machineName, context_.server.instanceName);
}

const InstanceFolders& ContextSessionValues::instanceFolders() const {
    return context_.server.folders;
}

char ContextSessionValues::pathSeparator() const {
    return context_.server.paths.separator();
}

const ServerKind& ContextSessionValues::serverKind() const {
    return context_.server.kind;
}

const SessionOptions& ContextSessionValues::options() const {
    return context_.session.options();
}

const ClientInfo& ContextSessionValues::client() const {
    return context_.session.client();
}

Value ContextSessionValues::lastIdentity() const {
    return context_.session.lastIdentity;
}

const Variable* ContextSessionValues::variable(const std::string& name) const {
    return context_.variables.find(name);
}

std::vector<std::pair<std::int64_t, std::string>> ContextSessionValues::databaseNames() const {
    std::vector<std::pair<std::int64_t, std::string>> names;
    for (const auto& database : context_.server.catalog->databases())
        names.emplace_back(database.dbid, database.name);
    return names;
}

Value ContextSessionValues::databaseId(const std::string& name) const {
    auto found = context_.server.catalog->find(name);
    if (!found)
        return Null{};
    return std::int64_t{found->dbid};
}

} // namespace standin::engine
