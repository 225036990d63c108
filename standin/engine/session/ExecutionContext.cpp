#include "engine/session/ExecutionContext.h"

#include "common/Messages.h"

namespace standin::engine {

storage::DatabaseInfo ExecutionContext::currentDatabase() const {
    return onlineDatabase(session.currentDatabase());
}

storage::DatabaseInfo ExecutionContext::onlineDatabase(const std::string& name) const {
    auto database = server.catalog->find(name);
    if (!database)
        throw SqlError(msg::databaseMissing(name));
    if (database->state == storage::DatabaseState::Offline)
        throw SqlError(msg::databaseOffline(database->name));
    return *database;
}

void ExecutionContext::send(SqlMessage message) const {
    message.line = line;
    sink.message(message);
}

void ExecutionContext::done(CurrentCommand command) const {
    StatementOutcome outcome;
    outcome.command = command;
    sink.statementDone(outcome);
}

void ExecutionContext::doneWithCount(std::uint64_t count, CurrentCommand command) const {
    StatementOutcome outcome;
    outcome.rowCount = reportedCount(count);
    outcome.command = command;
    sink.statementDone(outcome);
}

std::optional<std::uint64_t> ExecutionContext::reportedCount(std::uint64_t count) const {
    if (session.options().noCount)
        return std::nullopt;
    return count;
}

} // namespace standin::engine
