#include "ExecutionContext.h"

#include "Errors.h"

namespace standin::engine {

storage::DatabaseInfo ExecutionContext::currentDatabase() const {
    return onlineDatabase(session.currentDatabase());
}

storage::DatabaseInfo ExecutionContext::onlineDatabase(const std::string& name) const {
    auto database = server.catalog->find(name);
    if (!database)
        throw errors::databaseMissing(name);
    if (database->state == storage::DatabaseState::Offline)
        throw errors::databaseOffline(database->name);
    return *database;
}

void ExecutionContext::info(int number, const std::string& text) const {
    sink.message(SqlMessage{number, 0, 1, text, {}, line});
}

void ExecutionContext::done(CurrentCommand command) const {
    StatementOutcome outcome;
    outcome.command = command;
    sink.statementDone(outcome);
}

void ExecutionContext::doneWithCount(std::uint64_t count, CurrentCommand command) const {
    StatementOutcome outcome;
    outcome.rowCount = count;
    outcome.command = command;
    sink.statementDone(outcome);
}

} // namespace standin::engine
