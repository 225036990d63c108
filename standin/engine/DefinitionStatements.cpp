#include "NameResolver.h"
#include "StatementHandlers.h"
#include "TypeSystem.h"
#include "ValueConversion.h"
#include "storage/DatabaseFiles.h"
#include "storage/TextCollation.h"

#include <set>

namespace standin::engine {

namespace {

SqlError emptyName() {
    return SqlError(1038, 15, 4,
                    "An object or column name is missing or empty. For SELECT INTO statements, "
                    "verify each column has a name. For other statements, look for empty alias "
                    "names. Aliases defined as \"\" or [] are not allowed. Change the alias to a "
                    "valid name.");
}

SqlError createDatabaseFailed() {
    return SqlError(1802, 16, 4,
                    "CREATE DATABASE failed. Some file names listed could not be created. Check "
                    "related errors.");
}

// A literal written into DDL, where SQLite takes no parameters: quoted as SQLite reads it.
std::string sqlLiteral(const Value& value) {
    if (std::holds_alternative<Null>(value))
        return "NULL";
    if (auto integer = std::get_if<std::int64_t>(&value))
        return std::to_string(*integer);
    if (auto real = std::get_if<double>(&value)) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", *real);
        return buffer;
    }
    std::string quoted = "'";
    for (char c : std::get<std::string>(value)) {
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

// DEFAULT takes a constant (stored as the column's type) or GETDATE().
std::string defaultClause(const sql::Expr& expr, const SqlType& type) {
    if (expr.kind == sql::ExprKind::Function &&
        (expr.op == "GETDATE" || expr.op == "CURRENT_TIMESTAMP"))
        return " DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'))";
    Value value;
    if (expr.kind == sql::ExprKind::Null) {
        value = Null{};
    } else if (expr.kind == sql::ExprKind::Literal) {
        value = expr.text;
    } else if (expr.kind == sql::ExprKind::Unary && expr.op == "-" &&
               expr.args[0]->kind == sql::ExprKind::Literal) {
        value = "-" + expr.args[0]->text;
    } else {
        throw errors::notSupported("A DEFAULT that is not a constant");
    }
    return " DEFAULT " + sqlLiteral(convertForColumn(value, type, expr.national));
}

std::string columnSql(const sql::ColumnDef& column) {
    if (column.name.empty())
        throw emptyName();
    SqlType type = typeFromSpec(column.type, column.name);
    std::string sql = storage::quoteIdentifier(column.name) + " " + declaredType(type);
    if (isCharacter(type.id))
        sql += std::string(" COLLATE ") + storage::kCollationName;
    if (column.primaryKey || column.nullable == false)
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
        throw emptyName();
}

// The files of a new database go into the data folder under the database's name; a name
// that would put them anywhere else is refused.
void checkFileName(const ExecutionContext& context, const std::filesystem::path& path) {
    std::string file = path.filename().string();
    bool escapes = path.parent_path() != context.server.catalog->dataDirectory() ||
                   file.find('\0') != std::string::npos;
    if (escapes) {
        context.sink.message(SqlMessage{
            5105,
            16,
            2,
            "A file activation error occurred. The physical file name '" + path.string() +
                "' may be incorrect. Diagnose and correct additional "
                "errors, and retry the operation.",
            {},
            context.line});
        throw createDatabaseFailed();
    }
}

} // namespace

void runCreateTable(const ExecutionContext& context, const sql::CreateTable& create) {
    storage::DatabaseInfo database = databaseOf(context, create.table);
    storage::SqliteConnection& connection = context.session.connectionFor(database);
    NameResolver resolver(context, database, connection);
    const std::string& name = create.table.object();
    if (name.empty())
        throw emptyName();
    if (resolver.findUserTable(name))
        throw SqlError(2714, 16, 6,
                       "There is already an object named '" + name + "' in the database.");
    if (isReservedTableName(name))
        throw errors::notSupported("A table named '" + name + "'");
    std::set<std::string> seen;
    std::string sql = "CREATE TABLE main." + storage::quoteIdentifier(name) + " (";
    for (size_t i = 0; i < create.columns.size(); ++i) {
        const sql::ColumnDef& column = create.columns[i];
        if (!seen.insert(storage::foldCase(column.name)).second)
            throw SqlError(2705, 16, 3,
                           "Column names in each table must be unique. Column name '" +
                               column.name + "' in table '" + name +
                               "' is specified more than once.");
        sql += (i ? ", " : "") + columnSql(column);
    }
    if (!create.primaryKey.empty()) {
        sql += ", PRIMARY KEY (";
        for (size_t i = 0; i < create.primaryKey.size(); ++i) {
            if (!seen.count(storage::foldCase(create.primaryKey[i])))
                throw SqlError(1911, 16, 1,
                               "Column name '" + create.primaryKey[i] +
                                   "' does not exist in the target table or view.");
            sql += (i ? ", " : "") + storage::quoteIdentifier(create.primaryKey[i]);
        }
        sql += ")";
    }
    try {
        connection.exec(sql + ")");
    } catch (const storage::SqliteError& error) {
        rethrowStorageError(context, error);
    }
    context.done();
}

void runDropTable(const ExecutionContext& context, const sql::DropTable& drop) {
    for (const sql::ObjectName& name : drop.tables) {
        storage::DatabaseInfo database = databaseOf(context, name);
        storage::SqliteConnection& connection = context.session.connectionFor(database);
        auto table = NameResolver(context, database, connection).findUserTable(name.object());
        if (!table) {
            if (drop.ifExists)
                continue;
            throw SqlError(3701, 11, 5,
                           "Cannot drop the table '" + name.written +
                               "', because it does not exist or you do not have permission.");
        }
        try {
            connection.exec("DROP TABLE " + table->sqlName);
        } catch (const storage::SqliteError& error) {
            rethrowStorageError(context, error);
        }
    }
    context.done();
}

void runCreateDatabase(const ExecutionContext& context, const sql::CreateDatabase& create) {
    const std::string& name = create.name;
    checkDatabaseName(name);
    storage::Catalog& catalog = *context.server.catalog;
    if (catalog.find(name))
        throw errors::databaseExists(name);
    std::filesystem::path data = storage::defaultDataFile(catalog.dataDirectory(), name);
    std::filesystem::path log = storage::defaultLogFile(catalog.dataDirectory(), name);
    checkFileName(context, data);
    checkFileName(context, log);
    for (const auto& path : {data, log}) {
        if (std::filesystem::exists(path)) {
            context.sink.message(SqlMessage{5170,
                                            16,
                                            1,
                                            "Cannot create file '" + path.string() +
                                                "' because it already exists. Change the file "
                                                "path or the file name, and retry the operation.",
                                            {},
                                            context.line});
            throw createDatabaseFailed();
        }
    }
    try {
        storage::createDatabaseFiles(data, log,
                                     storage::DatabaseIdentity::fresh(name, name + "_log"));
    } catch (const std::exception& error) {
        context.sink.message(SqlMessage{5123,
                                        16,
                                        1,
                                        "CREATE FILE encountered operating system error while "
                                        "attempting to open or create the physical file '" +
                                            data.string() + "': " + error.what(),
                                        {},
                                        context.line});
        throw createDatabaseFailed();
    }
    try {
        catalog.addDatabase(name, {{1, name, data, false}, {2, name + "_log", log, true}});
    } catch (const storage::CatalogError&) {
        std::error_code ignored;
        std::filesystem::remove(data, ignored);
        std::filesystem::remove(log, ignored);
        throw errors::databaseExists(name); // created by another session meanwhile
    }
    context.done();
}

void runDropDatabase(const ExecutionContext& context, const sql::DropDatabase& drop) {
    storage::Catalog& catalog = *context.server.catalog;
    for (const std::string& name : drop.names) {
        auto database = catalog.find(name);
        if (!database)
            throw SqlError(3701, 11, 1,
                           "Cannot drop the database '" + name +
                               "', because it does not exist or you do not have permission.");
        if (database->isSystem())
            throw SqlError(3708, 16, 1,
                           "Cannot drop the database '" + database->name +
                               "' because it is a system database.");
        if (!context.server.sessions.usingDatabase(database->name).empty())
            throw SqlError(3702, 16, 4,
                           "Cannot drop database \"" + database->name +
                               "\" because it is currently in use.");
        catalog.removeDatabase(database->dbid);
        // An offline database keeps its files, as SQL Server leaves them.
        if (database->state == storage::DatabaseState::Online) {
            for (const storage::DatabaseFile& file : database->files) {
                std::error_code ignored;
                std::filesystem::remove(file.path, ignored);
            }
            storage::syncDirectory(catalog.dataDirectory());
        }
    }
    context.done();
}

} // namespace standin::engine
