#pragma once

#include "engine/interface/ResultSink.h"
#include "engine/session/BatchVariables.h"
#include "engine/session/ServerContext.h"
#include "engine/session/SessionImpl.h"

#include <optional>
#include <string>

namespace standin::engine {

// One statement being carried out: who runs it, where its results go.
struct ExecutionContext {
    ServerContext& server;
    SessionImpl& session;
    ResultSink& sink;
    BatchVariables& variables;
    int line = 1; // the statement's first line in the batch, for messages
    // Inside BEGIN CATCH: the error caught, for ERROR_NUMBER() and the like; else null.
    const SqlMessage* caughtError = nullptr;

    // The current database of the session as the catalog knows it; 911 / 942 when it
    // went away or offline meanwhile.
    storage::DatabaseInfo currentDatabase() const;
    // The database named by a statement: 911 when missing, 942 when offline.
    storage::DatabaseInfo onlineDatabase(const std::string& name) const;

    // A message of this statement: it carries the statement's line.
    void send(SqlMessage message) const;
    void done(CurrentCommand command = CurrentCommand::None) const;
    // The count goes to the client unless the session SET NOCOUNT ON.
    void doneWithCount(std::uint64_t count, CurrentCommand command) const;
    std::optional<std::uint64_t> reportedCount(std::uint64_t count) const;
};

} // namespace standin::engine
