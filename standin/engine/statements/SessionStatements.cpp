#include "common/Utf8.h"
#include "engine/catalog/SystemViews.h"
#include "engine/statements/StatementHandlers.h"
#include "engine/values/TypeSystem.h"

#include <algorithm>
#include <cctype>

namespace standin::engine {

namespace {

// WAITFOR DELAY 'hh:mm[:ss[.mss]]', at most 24 hours.
std::optional<std::chrono::milliseconds> parseDelay(const std::string& text) {
    int parts[3] = {0, 0, 0};
    int milliseconds = 0;
    size_t at = 0;
    int field = 0;
    for (; field < 3; ++field) {
        size_t start = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) &&
               at - start < 2)
            parts[field] = parts[field] * 10 + (text[at++] - '0');
        if (at == start)
            return std::nullopt;
        if (at == text.size() || text[at] != ':')
            break;
        ++at;
    }
    if (field == 0)
        return std::nullopt; // hh alone is not a time
    if (at < text.size() && text[at] == '.' && field == 2) {
        ++at;
        int digits = 0;
        for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 3;
             ++digits)
            milliseconds = milliseconds * 10 + (text[at++] - '0');
        for (; digits < 3; ++digits)
            milliseconds *= 10;
    }
    if (at != text.size() || parts[0] > 24 || parts[1] > 59 || parts[2] > 59)
        return std::nullopt;
    auto total = std::chrono::hours(parts[0]) + std::chrono::minutes(parts[1]) +
                 std::chrono::seconds(parts[2]) + std::chrono::milliseconds(milliseconds);
    if (total > std::chrono::hours(24))
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(total);
}

} // namespace

void runUse(const ExecutionContext& context, const sql::Use& use) {
    storage::DatabaseInfo database = context.onlineDatabase(use.database);
    try {
        context.session.connectionFor(database);
    } catch (const storage::SqliteError&) {
        throw SqlError(msg::databaseInaccessible(database.name));
    }
    std::string old = context.session.currentDatabase();
    context.session.setCurrentDatabase(database.name);
    context.sink.databaseChanged(database.name, old);
    context.send(msg::databaseChanged(database.name));
    context.done();
}

void runSet(const ExecutionContext& context, const sql::SetOption& set) {
    if (runDateAndTextSet(context, set))
        return;
    for (const std::string& option : set.options)
        applySetOption(context, option, set);
    context.done();
}

namespace {

// A name held by a variable counts with its first characters, as SQL Server's does.
std::string transactionNameOf(const ExecutionContext& context, const sql::TransactionName& name) {
    if (!name.variable)
        return name.text;
    const Value& value = context.variables.get(name.text).value;
    const auto* text = std::get_if<std::string>(&value);
    if (!text)
        return {};
    return firstCharacters(*text, sql::kLongestTransactionName);
}

// Back to the latest savepoint of the name.
void rollbackToSavepoint(const ExecutionContext& context, const std::string& name) {
    SessionImpl& session = context.session;
    auto& savepoints = session.savepoints;
    auto found = std::find_if(savepoints.rbegin(), savepoints.rend(),
                              [&](const SessionImpl::Savepoint& s) { return s.name == name; });
    if (found == savepoints.rend())
        throw SqlError(msg::noSuchSavepoint(name));
    session.rollbackToSavepoint(static_cast<std::size_t>(savepoints.rend() - found) - 1);
    context.done();
}

} // namespace

// The transaction takes a database's write lock only at its first write there
// (writableConnection): SQL Server too locks only what a transaction touches.
void beginTransaction(const ExecutionContext& context, const std::string& name) {
    SessionImpl& session = context.session;
    if (session.transactionCount == 0) {
        storage::DatabaseInfo database = context.currentDatabase();
        try {
            session.connectionFor(database);
        } catch (const storage::SqliteError& error) {
            rethrowStorageError(context, error);
        }
        session.transactionName = name;
        context.sink.transactionChanged(TransactionChange::Began);
    }
    ++session.transactionCount;
}

void runBeginTransaction(const ExecutionContext& context, const sql::BeginTransaction& begin) {
    beginTransaction(context, transactionNameOf(context, begin.name));
    context.done();
}

void runCommit(const ExecutionContext& context) {
    SessionImpl& session = context.session;
    if (session.transactionCount == 0)
        throw SqlError(msg::commitWithoutBegin());
    if (session.uncommittable)
        throw SqlError(msg::uncommittableTransaction());
    if (session.transactionCount > 1) {
        --session.transactionCount;
        return context.done();
    }
    try {
        session.commitTransaction();
    } catch (const storage::SqliteError& error) {
        rethrowStorageError(context, error);
    }
    context.sink.transactionChanged(TransactionChange::Committed);
    context.done();
}

void runRollback(const ExecutionContext& context, const sql::RollbackTransaction& rollback) {
    SessionImpl& session = context.session;
    if (session.transactionCount == 0)
        throw SqlError(msg::rollbackWithoutBegin());
    const std::string name = transactionNameOf(context, rollback.name);
    try {
        if (!name.empty() && name != session.transactionName)
            return rollbackToSavepoint(context, name);
        session.rollbackTransaction();
    } catch (const storage::SqliteError& error) {
        rethrowStorageError(context, error);
    }
    context.sink.transactionChanged(TransactionChange::RolledBack);
    context.done();
}

void runSaveTransaction(const ExecutionContext& context, const sql::SaveTransaction& save) {
    SessionImpl& session = context.session;
    if (session.transactionCount == 0)
        throw SqlError(msg::savepointOutsideTransaction());
    try {
        session.saveTransaction(transactionNameOf(context, save.name));
    } catch (const storage::SqliteError& error) {
        rethrowStorageError(context, error);
    }
    context.done();
}

void takeWriteLock(const ExecutionContext& context, const storage::DatabaseInfo& database) {
    try {
        context.session.takeWriteLock(database.dbid);
    } catch (const storage::SqliteError& error) {
        rethrowStorageError(context, error);
    }
}

storage::SqliteConnection& writableConnection(const ExecutionContext& context,
                                              const storage::DatabaseInfo& database) {
    storage::SqliteConnection& connection = context.session.connectionFor(database);
    takeWriteLock(context, database);
    return connection;
}

void runWaitFor(const ExecutionContext& context, const sql::WaitForDelay& wait) {
    auto delay = parseDelay(wait.delay);
    if (!delay)
        throw SqlError(msg::badWaitforTime(wait.delay));
    if (!context.session.sleepFor(*delay, "WAITFOR"))
        throw StatementCancelled{};
    context.done();
}

void runKill(const ExecutionContext& context, const sql::Kill& kill) {
    SessionImpl& session = context.session;
    if (session.transactionCount > 0)
        throw SqlError(msg::killInsideTransaction());
    if (kill.spid == session.spid())
        throw SqlError(msg::killOwnProcess());
    if (kill.spid > 0 && kill.spid < SessionRegistry::kFirstUserSpid &&
        isSystemProcess(static_cast<int>(kill.spid)))
        throw SqlError(msg::killSystemProcess());
    auto victim = kill.spid > 0 && kill.spid <= 32767
                      ? context.server.sessions.find(static_cast<int>(kill.spid))
                      : nullptr;
    if (!victim)
        throw SqlError(msg::notActiveProcess(kill.spid));
    victim->kill();
    context.done();
}

void runDeclare(const ExecutionContext& context, const sql::Declare& declare) {
    for (const auto& variable : declare.variables) {
        if (variable.table) {
            context.variables.declareTable(variable.name, context.currentDatabase().dbid);
            createTable(context, *variable.table);
            continue;
        }
        SqlType type = typeFromSpec(variable.type, variable.name);
        context.variables.declare(variable.name, type);
        if (variable.initial)
            context.variables.assign(variable.name, evaluateAs(context, *variable.initial, type));
    }
    context.done();
}

// The message as text of up to 8,000 characters, as SQL Server cuts it; NULL prints as empty.
void runPrint(const ExecutionContext& context, const sql::Print& print) {
    const Value text = evaluateAs(context, *print.message, textType(TypeId::NVarChar, 4000));
    const auto* held = std::get_if<std::string>(&text);
    context.send(msg::printed(held ? *held : std::string()));
    context.done();
}

void runSetVariable(const ExecutionContext& context, const sql::SetVariable& set) {
    const SqlType type = context.variables.get(set.name).type;
    context.variables.assign(set.name, evaluateAs(context, *set.value, type));
    context.done();
}

} // namespace standin::engine
