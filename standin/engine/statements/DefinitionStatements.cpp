#include "common/Messages.h"
#include "common/ValueText.h"
#include "engine/catalog/IdentityColumns.h"
#include "engine/catalog/NameResolver.h"
#include "engine/errors/DuplicateKeyProbe.h"
#include "engine/statements/StatementHandlers.h"
#include "engine/values/TypeSystem.h"
#include "engine/values/ValueConversion.h"
#include "storage/DatabaseFiles.h"
#include "storage/TextCollation.h"

#include <algorithm>
#include <set>
#include <sqlite3.h>

namespace standin::engine {

namespace {

// A literal written into DDL, where SQLite takes no parameters: quoted as SQLite reads it.
std::string sqlLiteral(const Value& value) {
    if (std::holds_alternative<Null>(value))
        return "NULL";
    if (!std::holds_alternative<std::string>(value))
        return valueText(value);
    std::string quoted = "'";
    for (char c : std::get<std::string>(value)) {
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

// DEFAULT NEWID() on a uniqueidentifier or text column, NEWSEQUENTIALID() on a
// uniqueidentifier column only (302).
std::string guidDefault(const sql::Expr& expr, const SqlType& type) {
    const bool guid = type.id == TypeId::UniqueIdentifier;
    if (expr.op == "NEWSEQUENTIALID") {
        if (!guid)
            throw SqlError(msg::sequentialIdOutsideDefault());
        return " DEFAULT (tsql_newsequentialid())";
    }
    if (!guid && !isCharacter(type.id))
        throw SqlError(msg::operandTypeClash("uniqueidentifier", typeName(type)));
    return " DEFAULT (tsql_newid())";
}

// DEFAULT takes a constant (stored as the column's type), GETDATE() or a new GUID.
std::string defaultClause(const sql::Expr& expr, const SqlType& type) {
    if (expr.kind == sql::ExprKind::Function &&
        (expr.op == "GETDATE" || expr.op == "CURRENT_TIMESTAMP"))
        return " DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'))";
    if (expr.kind == sql::ExprKind::Function && expr.args.empty() &&
        (expr.op == "NEWID" || expr.op == "NEWSEQUENTIALID"))
        return guidDefault(expr, type);
    Value value;
    if (expr.kind == sql::ExprKind::Null) {
        value = Null{};
    } else if (expr.kind == sql::ExprKind::Literal) {
        value = expr.text;
    } else if (expr.kind == sql::ExprKind::Unary && expr.op == "-" &&
               expr.args[0]->kind == sql::ExprKind::Literal) {
        value = "-" + expr.args[0]->text;
    } else {
        throw SqlError(msg::notSupported("A DEFAULT that is not a constant"));
    }
    return " DEFAULT " + sqlLiteral(convertForColumn(value, type, expr.national));
}

bool inTableKey(const sql::CreateTable& create, const sql::ColumnDef& column) {
    return std::any_of(
        create.primaryKey.begin(), create.primaryKey.end(),
        [&](const std::string& key) { return storage::equalText(key, column.name); });
}

// inTableKey: the column is part of a PRIMARY KEY (a, b) of the table, so it takes no NULLs
// either.
std::string columnSql(const sql::ColumnDef& column, bool inTableKey) {
    if (column.name.empty())
        throw SqlError(msg::emptyName());
    SqlType type = typeFromSpec(column.type, column.name);
    std::string sql = storage::quoteIdentifier(column.name) + " " + declaredType(type);
    if (isCharacter(type.id))
        sql += std::string(" COLLATE ") + storage::kCollationName;
    if (column.primaryKey || inTableKey || column.nullable == false)
        sql += " NOT NULL";
    if (column.primaryKey)
        sql += " PRIMARY KEY";
    if (column.unique)
        sql += " UNIQUE";
    if (column.defaultValue)
        sql += defaultClause(*column.defaultValue, type);
    return sql;
}

void checkDatabaseName(const std::string& name) {
    if (name.empty())
        throw SqlError(msg::emptyName());
}

// The files of a new database go into the data folder under the database's name; a name
// that would put them anywhere else is refused.
void checkFileName(const ExecutionContext& context, const std::filesystem::path& path) {
    std::string file = path.filename().string();
    bool escapes = path.parent_path() != context.server.catalog->dataDirectory() ||
                   file.find('\0') != std::string::npos;
    if (escapes) {
        context.send(msg::fileActivationFailed(context.server.paths.toServer(path)));
        throw SqlError(msg::createDatabaseFailed());
    }
}

// SQL Server takes one primary key a table, on columns that are not declared NULL.
void checkPrimaryKey(const sql::CreateTable& create) {
    const std::string& table = create.table.object();
    const auto keyed = std::count_if(create.columns.begin(), create.columns.end(),
                                     [](const sql::ColumnDef& c) { return c.primaryKey; });
    if (keyed + (create.primaryKey.empty() ? 0 : 1) > 1)
        throw SqlError({msg::severalPrimaryKeys(table), msg::constraintNotCreated()});
    for (const sql::ColumnDef& column : create.columns)
        if (column.nullable == true && (column.primaryKey || inTableKey(create, column)))
            throw SqlError({msg::nullablePrimaryKeyColumn(table), msg::constraintNotCreated()});
}

} // namespace

// The one identity column a table may have: an integer or a decimal of scale 0.
const sql::ColumnDef* identityColumnOf(const sql::CreateTable& create) {
    const sql::ColumnDef* identity = nullptr;
    for (const sql::ColumnDef& column : create.columns) {
        if (!column.identity)
            continue;
        if (identity)
            throw SqlError(msg::severalIdentityColumns(create.table.object()));
        SqlType type = typeFromSpec(column.type, column.name);
        bool integral = (isInteger(type.id) && type.id != TypeId::Bit) ||
                        (type.id == TypeId::Decimal && type.scale == 0);
        if (!integral || column.nullable == true)
            throw SqlError(msg::identityTypeInvalid(column.name));
        identity = &column;
    }
    return identity;
}

void runCreateTable(const ExecutionContext& context, const sql::CreateTable& create) {
    createTable(context, create);
    context.done();
}

void createTable(const ExecutionContext& context, const sql::CreateTable& create) {
    storage::DatabaseInfo database = databaseOf(context, create.table);
    storage::SqliteConnection& connection = writableConnection(context, database);
    NameResolver resolver(context, database, connection);
    const std::string& name = create.table.object();
    if (name.empty())
        throw SqlError(msg::emptyName());
    if (resolver.findUserTable(name))
        throw SqlError(msg::objectExists(name));
    if (isReservedTableName(name))
        throw SqlError(msg::notSupported("A table named '" + name + "'"));
    checkPrimaryKey(create);
    std::set<std::string> seen;
    std::string sql =
        "CREATE TABLE " + schemaOf(name) + "." + storage::quoteIdentifier(name) + " (";
    for (size_t i = 0; i < create.columns.size(); ++i) {
        const sql::ColumnDef& column = create.columns[i];
        if (!seen.insert(storage::foldCase(column.name)).second)
            throw SqlError(msg::duplicateColumn(column.name, name));
        sql += (i ? ", " : "") + columnSql(column, inTableKey(create, column));
    }
    if (!create.primaryKey.empty()) {
        sql += ", PRIMARY KEY (";
        for (size_t i = 0; i < create.primaryKey.size(); ++i) {
            if (!seen.count(storage::foldCase(create.primaryKey[i])))
                throw SqlError(msg::columnNotInTable(create.primaryKey[i]));
            sql += (i ? ", " : "") + storage::quoteIdentifier(create.primaryKey[i]);
        }
        sql += ")";
    }
    const sql::ColumnDef* identity = identityColumnOf(create);
    try {
        connection.exec(sql + ")");
        if (identity)
            registerIdentityColumn(connection, name, identity->name, *identity->identity);
    } catch (const storage::SqliteError& error) {
        rethrowStorageError(context, error);
    }
}

// SQLite names indexes per database, SQL Server per table: stored as "table.index".
void runCreateIndex(const ExecutionContext& context, const sql::CreateIndex& create) {
    storage::DatabaseInfo database = databaseOf(context, create.table);
    storage::SqliteConnection& connection = writableConnection(context, database);
    auto table = NameResolver(context, database, connection).findUserTable(create.table.object());
    if (!table)
        throw SqlError(msg::invalidObject(create.table.written));
    std::string columns;
    for (const std::string& column : create.columns) {
        bool known =
            std::any_of(table->columns.begin(), table->columns.end(),
                        [&](const ColumnInfo& c) { return storage::equalText(c.name, column); });
        if (!known)
            throw SqlError(msg::columnNotInTable(column));
        columns += (columns.empty() ? "" : ", ") + storage::quoteIdentifier(column);
    }
    std::string stored = table->name + "." + create.name;
    const std::string schema = schemaOf(table->name);
    auto existing = connection.prepare("SELECT 1 FROM " + schema +
                                       ".sqlite_master WHERE type = 'index' AND name = ?1 "
                                       "COLLATE " +
                                       storage::kCollationName);
    existing.bind(1, stored);
    if (existing.step())
        throw SqlError(msg::indexExists(create.name, table->name));
    try {
        connection.exec(std::string("CREATE ") + (create.unique ? "UNIQUE " : "") + "INDEX " +
                        schema + "." + storage::quoteIdentifier(stored) + " ON " +
                        storage::quoteIdentifier(table->name) + " (" + columns + ")");
    } catch (const storage::SqliteError& error) {
        if (error.code() == SQLITE_CONSTRAINT_UNIQUE)
            throw SqlError(msg::duplicatesForUniqueIndex(
                table->name, create.name,
                repeatedKeyValue(connection, table->sqlName, create.columns)));
        rethrowStorageError(context, error);
    }
    context.done();
}

void runDropTable(const ExecutionContext& context, const sql::DropTable& drop) {
    for (const sql::ObjectName& name : drop.tables) {
        storage::DatabaseInfo database = databaseOf(context, name);
        storage::SqliteConnection& connection = writableConnection(context, database);
        auto table = NameResolver(context, database, connection).findUserTable(name.object());
        if (!table) {
            if (drop.ifExists)
                continue;
            throw SqlError(msg::cannotDrop(msg::DroppedKind::Table, name.written));
        }
        try {
            connection.exec("DROP TABLE " + table->sqlName);
            forgetIdentityColumn(connection, table->name);
        } catch (const storage::SqliteError& error) {
            rethrowStorageError(context, error);
        }
    }
    context.done();
}

void runCreateDatabase(const ExecutionContext& context, const sql::CreateDatabase& create) {
    const std::string& name = create.name;
    checkDatabaseName(name);
    if (!create.files.empty())
        throw SqlError(msg::notSupported("CREATE DATABASE with the places of its files"));
    std::lock_guard changes(context.server.catalogChanges);
    storage::Catalog& catalog = *context.server.catalog;
    if (catalog.find(name))
        throw SqlError(msg::databaseExists(name));
    std::filesystem::path data = storage::defaultDataFile(catalog.dataDirectory(), name);
    std::filesystem::path log = storage::defaultLogFile(catalog.dataDirectory(), name);
    checkFileName(context, data);
    checkFileName(context, log);
    for (const auto& path : {data, log}) {
        if (std::filesystem::exists(path)) {
            context.send(msg::fileExists(context.server.paths.toServer(path)));
            throw SqlError(msg::createDatabaseFailed());
        }
    }
    try {
        storage::createDatabaseFiles(data, log,
                                     storage::DatabaseIdentity::fresh(name, name + "_log"));
    } catch (const std::exception& error) {
        context.send(msg::createFileFailed(context.server.paths.toServer(data), error.what()));
        throw SqlError(msg::createDatabaseFailed());
    }
    try {
        catalog.addDatabase(name, {{1, name, data, false}, {2, name + "_log", log, true}});
    } catch (const storage::CatalogError&) {
        std::error_code ignored;
        std::filesystem::remove(data, ignored);
        std::filesystem::remove(log, ignored);
        throw SqlError(msg::databaseExists(name)); // created by another session meanwhile
    }
    context.done();
}

void runDropDatabase(const ExecutionContext& context, const sql::DropDatabase& drop) {
    std::lock_guard changes(context.server.catalogChanges);
    storage::Catalog& catalog = *context.server.catalog;
    for (const std::string& name : drop.names) {
        auto database = catalog.find(name);
        if (!database)
            throw SqlError(msg::cannotDrop(msg::DroppedKind::Database, name));
        if (database->isSystem())
            throw SqlError(msg::systemDatabase(msg::SystemDatabaseRefusal::Drop, database->name));
        if (!context.server.sessions.usingDatabase(database->name).empty())
            throw SqlError(msg::databaseInUse(database->name));
        catalog.removeDatabase(database->dbid);
        // An offline database keeps its files, as SQL Server leaves them.
        if (database->state == storage::DatabaseState::Online) {
            for (const storage::DatabaseFile& file : database->files) {
                std::error_code ignored;
                std::filesystem::remove(file.path, ignored);
            }
            storage::syncFolder(catalog.dataDirectory());
        }
    }
    context.done();
}

} // namespace standin::engine
