#pragma once

#include "engine/interface/ResultSink.h"
#include "engine/session/BatchVariables.h"
#include "engine/session/ExecutionContext.h"
#include "engine/session/ServerContext.h"
#include "engine/session/SessionImpl.h"
#include "sql/Ast.h"

#include <string_view>

namespace standin::engine {

// Runs one batch for a session: parses it, then carries out its statements in order,
// reporting each statement's results or error to the sink. A syntax error rejects the
// whole batch; a runtime error ends its statement and, for the errors SQL Server treats so,
// the batch. StatementCancelled leaves through execute.
class Executor {
public:
    Executor(ServerContext& server, SessionImpl& session, ResultSink& sink,
             const BatchParameters& parameters = {})
        : server_(server), session_(session), sink_(sink), variables_(parameters) {}

    void runBatch(std::string_view batch);
    const BatchVariables& variables() const { return variables_; }

private:
    // false: the batch ends here
    bool runReported(const sql::Statement& statement);
    void runNested(const sql::Statement& statement);
    void dropTableVariables() noexcept;
    bool failed(const SqlError& error, const sql::Statement& statement, bool endsBatch);
    bool abortsTransaction(const SqlError& error, const sql::Statement& statement) const;
    void rollBackUncommittable();
    void markCommitted();
    void runWhile(const ExecutionContext& context, const sql::While& loop);
    void runTryCatch(const sql::TryCatch& block);
    void runThrow(const ExecutionContext& context, const sql::Throw& statement) const;
    void leaveIteration(bool breaking) const;
    void run(const sql::Statement& statement);
    void report(const SqlError& error, const sql::Statement& statement);

    ServerContext& server_;
    SessionImpl& session_;
    ResultSink& sink_;
    BatchVariables variables_;
    int loops_ = 0; // the WHILE loops running, for BREAK and CONTINUE
    int tries_ = 0; // the TRY blocks running: their errors are caught, not reported
    std::vector<SqlMessage> caught_; // the errors the running CATCH blocks handle, inner last
};

} // namespace standin::engine
