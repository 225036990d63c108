#include "common/CodePage.h"
#include "engine/catalog/HistoryTables.h"
#include "engine/catalog/IdentityColumns.h"
#include "engine/catalog/NameResolver.h"
#include "engine/catalog/ServerRelease.h"
#include "engine/errors/DuplicateKeyProbe.h"
#include "engine/statements/StatementHandlers.h"
#include "engine/translation/Translator.h"
#include "engine/values/TypeSystem.h"
#include "engine/values/ValueConversion.h"
#include "storage/TextCollation.h"

#include <algorithm>
#include <sqlite3.h>

namespace standin::engine {

namespace {

storage::SqliteConnection& connectionTo(const ExecutionContext& context,
                                        const storage::DatabaseInfo& database) {
    try {
        return context.session.connectionFor(database);
    } catch (const storage::SqliteError&) {
        throw SqlError(msg::databaseInaccessible(database.name));
    }
}

// SNAPSHOT isolation needs ALLOW_SNAPSHOT_ISOLATION, which no database here has
// (sys.databases.snapshot_isolation_state): a statement reading or changing one fails.
void requireSnapshotAllowed(const ExecutionContext& context,
                            const storage::DatabaseInfo& database) {
    if (context.session.options().isolation == IsolationLevel::Snapshot)
        throw SqlError(msg::snapshotNotAllowed(database.name));
}

storage::SqliteStatement prepared(storage::SqliteConnection& connection,
                                  const TranslatedStatement& translated) {
    auto statement = connection.prepareCached(translated.sql);
    for (size_t i = 0; i < translated.parameters.size(); ++i)
        statement.bind(static_cast<int>(i + 1), translated.parameters[i]);
    return statement;
}

// The target of INSERT, UPDATE or DELETE: a user table of the named database, which the
// session needs the statement's permission (its verb) on.
struct ChangeTarget {
    storage::DatabaseInfo database;
    storage::SqliteConnection* connection;
    ResolvedTable table;
};

ChangeTarget changeTarget(const ExecutionContext& context, const sql::ObjectName& name,
                          const char* verb) {
    storage::DatabaseInfo database = databaseOf(context, name);
    requireHistoryPermission(context.session.isSysadmin(), database, name.object(), verb);
    requireSnapshotAllowed(context, database);
    storage::SqliteConnection& connection = connectionTo(context, database);
    takeWriteLock(context, database);
    NameResolver resolver(context, database, connection);
    ResolvedTable table = resolver.resolve(name);
    if (table.systemView)
        throw SqlError(msg::adHocCatalogUpdate());
    return {database, &connection, std::move(table)};
}

// The rows the statements changed that the client hears of.
std::int64_t runStatements(storage::SqliteConnection& connection,
                           const std::vector<TranslatedStatement>& statements) {
    std::int64_t changed = 0;
    for (const TranslatedStatement& translated : statements) {
        auto statement = prepared(connection, translated);
        statement.step();
        if (translated.countsRows)
            changed += connection.changes();
    }
    return changed;
}

// Runs the statements of one change as a whole: all of them or none.
std::int64_t runChange(const ExecutionContext& context, const ChangeTarget& target,
                       const std::vector<TranslatedStatement>& statements, const char* verb) {
    storage::SqliteConnection& connection = *target.connection;
    bool grouped = statements.size() > 1;
    std::int64_t changed = 0;
    try {
        if (grouped)
            connection.exec("SAVEPOINT standin_change");
        changed = runStatements(connection, statements);
        if (grouped)
            connection.exec("RELEASE standin_change");
    } catch (const storage::SqliteError& error) {
        if (grouped && connection.inTransaction())
            connection.exec("ROLLBACK TO standin_change; RELEASE standin_change");
        ConstraintContext constraint{
            target.database.name, target.table.name, verb, target.table.uniqueIndexes, {}};
        if (isDuplicateKey(error))
            constraint.duplicateKeyValue =
                duplicateKeyValue(connection, target.table.sqlName, constraintColumns(error.what()),
                                  [&] { runStatements(connection, statements); });
        rethrowStorageError(context, error, constraint);
    }
    context.session.lastRowCount = changed;
    return changed;
}

} // namespace

[[noreturn]] void rethrowStorageError(const ExecutionContext& context,
                                      const storage::SqliteError& error,
                                      const ConstraintContext& constraint) {
    // A kill that came before the commit turned it into a rollback.
    if (error.code() == SQLITE_CONSTRAINT_COMMITHOOK)
        throw StatementCancelled{};
    if (context.session.cancelRequested() &&
        (error.primaryCode() == SQLITE_INTERRUPT || error.primaryCode() == SQLITE_BUSY))
        throw StatementCancelled{};
    // The victim's transaction goes, so that the other one's wait ends.
    if (error.primaryCode() == SQLITE_BUSY && context.session.takeDeadlock()) {
        context.session.rollbackTransaction();
        throw SqlError(msg::deadlockVictim(context.session.spid()));
    }
    ConstraintContext withDatabase = constraint;
    if (withDatabase.database.empty())
        withDatabase.database = context.session.currentDatabase();
    SqlError translated = translateSqliteError(error, withDatabase);
    // On Express a data file stops at the licensed limit (the session's connections are set so);
    // SQL Server names the limit before the full filegroup.
    const auto limit = dataSizeLimit(context.server);
    if (limit && error.primaryCode() == SQLITE_FULL)
        throw SqlError{{msg::licensedSizeExceeded(limit->licensedMb), translated.message()}};
    throw translated;
}

namespace {

// The variables of SELECT @a = x, @b = y; none for a query whose rows go to the client. 141
// when the two kinds are mixed.
std::vector<std::string> assignedVariables(const sql::SelectStatement& select) {
    std::vector<std::string> names;
    for (const auto& item : select.items)
        names.push_back(item.assignTo);
    const auto assigning = std::count_if(names.begin(), names.end(),
                                         [](const std::string& name) { return !name.empty(); });
    if (assigning == 0)
        return {};
    if (static_cast<std::size_t>(assigning) != names.size())
        throw SqlError(msg::assignmentWithRetrieval());
    return names;
}

// Each row's values go to the variables in turn, so the last row's stay, as in SQL Server;
// text too long for a variable is cut, as SET cuts it.
void assignRow(const ExecutionContext& context, const std::vector<std::string>& variables,
               const Row& row) {
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const SqlType type = context.variables.get(variables[i]).type;
        context.variables.assign(variables[i], castValue(row[i], type, isNational(type.id)));
    }
}

} // namespace

namespace {

// SELECT ... INTO t: a new table of the query's columns, filled with its rows, in one step.
// 2714 when the name is taken, 1038 for a column without a name, 2705 for one named twice.
void runSelectInto(const ExecutionContext& context, const sql::SelectStatement& select,
                   const storage::DatabaseInfo& database, storage::SqliteConnection& connection,
                   NameResolver& resolver, ContextSessionValues& values) {
    const sql::ObjectName& target = *select.into;
    if (databaseOf(context, target).dbid != database.dbid)
        throw SqlError(msg::notSupported("SELECT INTO another database"));
    takeWriteLock(context, database);
    const std::string& name = target.object();
    if (name.empty() || isReservedTableName(name))
        throw SqlError(msg::emptyName());
    if (resolver.findUserTable(name))
        throw SqlError(msg::objectExists(name));
    TranslatedStatement translated = Translator(resolver, values).select(select);
    std::string columns;
    for (std::size_t i = 0; i < translated.columns.size(); ++i) {
        const ColumnInfo& column = translated.columns[i];
        if (column.name.empty())
            throw SqlError(msg::emptyName());
        for (std::size_t j = 0; j < i; ++j)
            if (storage::equalText(translated.columns[j].name, column.name))
                throw SqlError(msg::duplicateColumn(column.name, name));
        columns += (i ? ", " : "") + columnDeclaration(column);
    }
    const std::string table = schemaOf(name) + "." + storage::quoteIdentifier(name);
    std::int64_t copied = 0;
    try {
        connection.exec("SAVEPOINT standin_select_into");
        connection.exec("CREATE TABLE " + table + " (" + columns + ")");
        TranslatedStatement fill = translated;
        fill.sql = "INSERT INTO " + table + " SELECT * FROM (" + translated.sql + ")";
        if (const std::int64_t limit = context.session.options().rowCount)
            fill.sql += " LIMIT " + std::to_string(limit);
        prepared(connection, fill).step();
        copied = connection.changes();
        connection.exec("RELEASE standin_select_into");
    } catch (const storage::SqliteError& error) {
        if (connection.inTransaction())
            connection.exec("ROLLBACK TO standin_select_into; RELEASE standin_select_into");
        rethrowStorageError(context, error);
    }
    context.session.lastRowCount = copied;
    context.doneWithCount(static_cast<std::uint64_t>(copied), CurrentCommand::Select);
}

// SET TEXTSIZE: a long value goes to the client cut to so many bytes (UTF-16 for national
// text, the code page's for the rest).
void cutToTextSize(Value& value, const SqlType& type, std::int64_t bytes) {
    auto* text = std::get_if<std::string>(&value);
    if (!text || !isUnlimited(type))
        return;
    const auto limit = static_cast<std::size_t>(bytes);
    text->resize(isNational(type.id) ? storage::utf16Prefix(*text, limit / 2)
                                     : serverCodePagePrefix(*text, limit));
}

} // namespace

void runSelect(const ExecutionContext& context, const sql::SelectStatement& select) {
    storage::DatabaseInfo database =
        select.from ? databaseOf(context, select.from->name) : context.currentDatabase();
    if (select.from)
        requireSnapshotAllowed(context, database);
    storage::SqliteConnection& connection = connectionTo(context, database);
    NameResolver resolver(context, database, connection);
    ContextSessionValues values(context);
    if (select.into)
        return runSelectInto(context, select, database, connection, resolver, values);
    const std::vector<std::string> variables = assignedVariables(select);
    for (const auto& name : variables)
        context.variables.get(name); // 137 before anything runs
    try {
        TranslatedStatement translated = Translator(resolver, values).select(select);
        auto statement = prepared(connection, translated);
        if (variables.empty())
            context.sink.columns(translated.columns);
        std::uint64_t count = 0;
        const auto textLimit = context.session.dateAndText().textByteLimit();
        const auto rowLimit = static_cast<std::uint64_t>(context.session.options().rowCount);
        Row row(translated.columns.size());
        while ((rowLimit == 0 || count < rowLimit) && statement.step()) {
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = toResultValue(statement.column(static_cast<int>(i)),
                                       translated.columns[i].type);
            if (variables.empty()) {
                if (textLimit)
                    for (size_t i = 0; i < row.size(); ++i)
                        cutToTextSize(row[i], translated.columns[i].type, *textLimit);
                context.sink.row(row);
            } else
                assignRow(context, variables, row);
            ++count;
        }
        context.session.lastRowCount = static_cast<std::int64_t>(count);
        context.doneWithCount(count, CurrentCommand::Select);
    } catch (const storage::SqliteError& error) {
        rethrowStorageError(context, error);
    }
}

namespace {

// The steps every data change shares; translate turns the statement into SQLite statements.
template <typename Translate>
void runDataChange(const ExecutionContext& context, const sql::ObjectName& table, const char* verb,
                   CurrentCommand command, Translate translate) {
    ChangeTarget target = changeTarget(context, table, verb);
    ContextSessionValues values(context);
    NameResolver resolver(context, target.database, *target.connection);
    Translator translator(resolver, values);
    std::int64_t changed = runChange(context, target, translate(translator, target), verb);
    if (target.table.identity && changed > 0 && command == CurrentCommand::Insert)
        context.session.lastIdentity = lastIdentityValue(*target.connection, target.table.name);
    context.doneWithCount(static_cast<std::uint64_t>(changed), command);
}

} // namespace

void runInsert(const ExecutionContext& context, const sql::Insert& insert) {
    runDataChange(context, insert.table, "INSERT", CurrentCommand::Insert,
                  [&](Translator& translator, const ChangeTarget& target) {
                      return translator.insert(insert, target.table);
                  });
}

namespace {

// The table an UPDATE or DELETE changes: its FROM may give the target name as an alias.
const sql::ObjectName& changedTable(const sql::ObjectName& target,
                                    const std::optional<sql::ChangeSource>& source) {
    const sql::TableRef* self = source ? targetAmongSources(target, *source) : nullptr;
    return self ? self->name : target;
}

} // namespace

void runUpdate(const ExecutionContext& context, const sql::Update& update) {
    runDataChange(context, changedTable(update.table, update.source), "UPDATE",
                  CurrentCommand::Update, [&](Translator& translator, const ChangeTarget& target) {
                      return std::vector<TranslatedStatement>{
                          translator.update(update, target.table)};
                  });
}

void runDelete(const ExecutionContext& context, const sql::Delete& remove) {
    runDataChange(context, changedTable(remove.table, remove.source), "DELETE",
                  CurrentCommand::Delete, [&](Translator& translator, const ChangeTarget& target) {
                      return std::vector<TranslatedStatement>{
                          translator.deleteRows(remove, target.table)};
                  });
}

bool evaluateCondition(const ExecutionContext& context, const sql::Expr& condition) {
    storage::DatabaseInfo database = context.currentDatabase();
    storage::SqliteConnection& connection = connectionTo(context, database);
    NameResolver resolver(context, database, connection);
    ContextSessionValues values(context);
    try {
        TranslatedStatement translated = Translator(resolver, values).condition(condition);
        auto statement = prepared(connection, translated);
        return statement.step() && statement.columnInt(0) != 0;
    } catch (const storage::SqliteError& error) {
        rethrowStorageError(context, error);
    }
}

Value evaluateAs(const ExecutionContext& context, const sql::Expr& value, const SqlType& type) {
    storage::DatabaseInfo database = context.currentDatabase();
    storage::SqliteConnection& connection = connectionTo(context, database);
    NameResolver resolver(context, database, connection);
    ContextSessionValues values(context);
    try {
        TranslatedStatement translated = Translator(resolver, values).valueAs(value, type);
        auto statement = prepared(connection, translated);
        statement.step();
        return statement.column(0);
    } catch (const storage::SqliteError& error) {
        rethrowStorageError(context, error);
    }
}

} // namespace standin::engine
