#include "engine/Executor.h"

#include "common/Messages.h"
#include "engine/catalog/IdentityColumns.h"
#include "engine/errors/Errors.h"
#include "engine/maintenance/MaintenanceStatements.h"
#include "engine/procedures/ReportingProcedures.h"
#include "engine/statements/RequestCommand.h"
#include "engine/statements/StatementHandlers.h"
#include "sql/Parser.h"

namespace standin::engine {

namespace {

// No generic case: a statement kind without a handler here does not compile.
template <class... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
// Clang before 17 deduces no aggregate's template arguments without a guide.
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

bool changesRows(const sql::Statement& statement) {
    return std::holds_alternative<sql::Insert>(statement.body) ||
           std::holds_alternative<sql::Update>(statement.body) ||
           std::holds_alternative<sql::Delete>(statement.body);
}

CurrentCommand commandOf(const sql::Statement& statement) {
    if (std::holds_alternative<sql::SelectStatement>(statement.body))
        return CurrentCommand::Select;
    if (std::holds_alternative<sql::Insert>(statement.body))
        return CurrentCommand::Insert;
    if (std::holds_alternative<sql::Update>(statement.body))
        return CurrentCommand::Update;
    if (std::holds_alternative<sql::Delete>(statement.body))
        return CurrentCommand::Delete;
    if (std::holds_alternative<sql::Execute>(statement.body))
        return CurrentCommand::Execute;
    if (auto restore = std::get_if<sql::RestoreStatement>(&statement.body))
        return restore->kind == sql::RestoreKind::FileListOnly ||
                       restore->kind == sql::RestoreKind::HeaderOnly
                   ? CurrentCommand::Select
                   : CurrentCommand::None;
    return CurrentCommand::None;
}

// Under IMPLICIT_TRANSACTIONS the statements SQL Server lists open a transaction; a SELECT
// only when it reads a table.
bool opensImplicitTransaction(const sql::Statement& statement) {
    if (auto select = std::get_if<sql::SelectStatement>(&statement.body))
        return select->from.has_value() || select->into.has_value();
    return changesRows(statement) || std::holds_alternative<sql::CreateTable>(statement.body) ||
           std::holds_alternative<sql::CreateIndex>(statement.body) ||
           std::holds_alternative<sql::DropTable>(statement.body) ||
           std::holds_alternative<sql::BeginTransaction>(statement.body);
}

// A procedure the server runs answers with its return status before its DONEPROC.
bool runsProcedure(const ServerContext& server, const sql::Statement& statement) {
    auto exec = std::get_if<sql::Execute>(&statement.body);
    return exec && (maintenance::isSystemProcedure(*exec) || isReportingProcedure(server, *exec));
}

// Thrown out of a statement nested in IF, WHILE or BEGIN ... END whose error ends the batch,
// past the statements around it, which have nothing more to report.
struct BatchEnded {};
// BREAK and CONTINUE, caught by the innermost WHILE.
struct LoopBreak {};
struct LoopContinue {};

} // namespace

void Executor::runBatch(std::string_view batch) {
    std::vector<sql::Statement> statements;
    try {
        statements = sql::parseBatch(batch);
    } catch (const SqlError& error) {
        sink_.message(error.message());
        StatementOutcome outcome;
        outcome.error = true;
        sink_.statementDone(outcome);
        return;
    }
    struct DropTableVariables {
        Executor& executor;
        ~DropTableVariables() { executor.dropTableVariables(); }
    } dropAtEnd{*this};
    try {
        for (const sql::Statement& statement : statements)
            runNested(statement);
    } catch (const BatchEnded&) {
    }
    if (session_.uncommittable)
        rollBackUncommittable();
}

// A transaction that XACT_ABORT left uncommittable inside TRY ends with its batch.
void Executor::rollBackUncommittable() {
    session_.rollbackTransaction();
    sink_.transactionChanged(TransactionChange::RolledBack);
    sink_.message(msg::uncommittableAtBatchEnd());
    StatementOutcome outcome;
    outcome.error = true;
    sink_.statementDone(outcome);
}

// A table variable lasts as long as its batch, however the batch ends.
void Executor::dropTableVariables() noexcept {
    for (const auto& table : variables_.tables()) {
        try {
            auto database = server_.catalog->find(table.database);
            if (!database)
                continue;
            auto& connection = session_.connectionFor(*database);
            const std::string name = "@" + table.name;
            connection.exec("DROP TABLE IF EXISTS temp." + storage::quoteIdentifier(name));
            forgetIdentityColumn(connection, name);
        } catch (const std::exception&) {
            // The connection is gone, and its temp schema with it.
        }
    }
}

// A statement of the batch or of a block, reporting its own outcome.
void Executor::runNested(const sql::Statement& statement) {
    if (!runReported(statement))
        throw BatchEnded{};
}

void Executor::runWhile(const ExecutionContext& context, const sql::While& loop) {
    ++loops_;
    struct LeaveLoop {
        int& loops;
        ~LeaveLoop() { --loops; }
    } leave{loops_};
    while (evaluateCondition(context, *loop.condition)) {
        if (session_.cancelRequested()) // a loop with nothing in it still ends on ATTENTION
            throw StatementCancelled{};
        try {
            runNested(*loop.body);
        } catch (const LoopBreak&) {
            return;
        } catch (const LoopContinue&) {
        }
    }
}

// BREAK and CONTINUE belong inside a WHILE: 135 and 136 elsewhere.
void Executor::leaveIteration(bool breaking) const {
    if (loops_ == 0)
        throw SqlError(breaking ? msg::breakOutsideLoop() : msg::continueOutsideLoop());
    if (breaking)
        throw LoopBreak{};
    throw LoopContinue{};
}

bool Executor::runReported(const sql::Statement& statement) {
    struct EndLockWait {
        SessionImpl& session;
        ~EndLockWait() { session.lockWaitEnded(); }
    } endLockWait{session_};
    try {
        run(statement);
        session_.lastError = 0;
        markCommitted();
        return true;
    } catch (const SqlError& error) {
        return failed(error, statement, abortsBatch(error.message()));
    } catch (const storage::SqliteError& error) {
        ExecutionContext context{server_, session_, sink_, variables_, statement.pos.line};
        try {
            rethrowStorageError(context, error);
        } catch (const SqlError& translated) {
            return failed(translated, statement, false);
        }
    } catch (const std::exception& error) {
        // Anything else (a file system failure, memory) still ends only this statement.
        return failed(internalFailure(error.what()), statement, false);
    }
    return true;
}

// Under XACT_ABORT a run-time error takes the whole transaction back and ends the batch;
// RAISERROR and compile errors do not, as in SQL Server.
bool Executor::abortsTransaction(const SqlError& error, const sql::Statement& statement) const {
    return session_.options().xactAbort && error.message().severity != 15 &&
           !std::holds_alternative<sql::RaiseError>(statement.body);
}

// Inside BEGIN TRY the error goes to the CATCH block instead of the client; XACT_ABORT leaves
// the transaction there for the CATCH block to roll back.
bool Executor::failed(const SqlError& error, const sql::Statement& statement, bool endsBatch) {
    session_.lastError = error.message().number;
    const bool aborts = abortsTransaction(error, statement);
    if (aborts && tries_ > 0 && session_.transactionCount > 0)
        session_.uncommittable = true;
    else if (aborts && session_.transactionCount > 0) {
        session_.rollbackTransaction();
        sink_.transactionChanged(TransactionChange::RolledBack);
    }
    if (tries_ > 0) {
        SqlMessage caught = error.message();
        if (caught.line <= 1)
            caught.line = statement.pos.line; // for ERROR_LINE()
        throw SqlError(caught);
    }
    report(error, statement);
    markCommitted();
    return !endsBatch && !aborts;
}

// Outside a transaction each statement's work is committed when it ends: what the client
// was told of it stands, whatever comes after.
void Executor::markCommitted() {
    if (session_.transactionCount == 0)
        sink_.committed();
}

// THROW alone raises the error its CATCH block caught again: 10704 outside one.
void Executor::runThrow(const ExecutionContext& context, const sql::Throw& statement) const {
    if (!statement.number) {
        if (caught_.empty())
            throw SqlError(msg::rethrowOutsideCatch());
        throw SqlError(caught_.back());
    }
    throwUserError(context, statement);
}

void Executor::runTryCatch(const sql::TryCatch& block) {
    std::optional<SqlError> caught;
    {
        ++tries_;
        struct LeaveTry {
            int& tries;
            ~LeaveTry() { --tries; }
        } leave{tries_};
        try {
            for (const auto& inner : block.tryStatements)
                runNested(*inner);
        } catch (const SqlError& error) {
            caught = error;
        }
    }
    if (!caught)
        return;
    caught_.push_back(caught->message());
    struct LeaveCatch {
        std::vector<SqlMessage>& caught;
        ~LeaveCatch() { caught.pop_back(); }
    } leave{caught_};
    for (const auto& inner : block.catchStatements)
        runNested(*inner);
}

void Executor::report(const SqlError& error, const sql::Statement& statement) {
    if (session_.syncTransactionState())
        sink_.transactionChanged(TransactionChange::RolledBack);
    for (SqlMessage message : error.messages()) {
        if (message.line <= 1)
            message.line = statement.pos.line;
        sink_.message(message);
    }
    if (changesRows(statement) && endsWithStatementTerminated(error.message().number)) {
        SqlMessage terminated = msg::statementTerminated();
        terminated.line = error.message().line <= 1 ? statement.pos.line : error.message().line;
        sink_.message(terminated);
    }
    StatementOutcome outcome;
    outcome.error = true;
    outcome.command = commandOf(statement);
    if (runsProcedure(server_, statement)) {
        sink_.returnStatus(1);
        outcome.inProcedure = true;
    }
    sink_.statementDone(outcome);
}

void Executor::run(const sql::Statement& statement) {
    if (session_.cancelRequested())
        throw StatementCancelled{};
    if (const char* command = requestCommand(statement))
        session_.setCommand(command);
    ExecutionContext context{server_, session_, sink_, variables_, statement.pos.line};
    context.caughtError = caught_.empty() ? nullptr : &caught_.back();
    if (session_.options().implicitTransactions && session_.transactionCount == 0 &&
        opensImplicitTransaction(statement))
        beginTransaction(context, {});
    std::visit(
        Overloaded{
            [&](const sql::SelectStatement& s) { runSelect(context, s); },
            [&](const sql::Insert& s) { runInsert(context, s); },
            [&](const sql::Update& s) { runUpdate(context, s); },
            [&](const sql::Delete& s) { runDelete(context, s); },
            [&](const sql::CreateTable& s) { runCreateTable(context, s); },
            [&](const sql::CreateIndex& s) { runCreateIndex(context, s); },
            [&](const sql::DropTable& s) { runDropTable(context, s); },
            [&](const sql::Use& s) { runUse(context, s); },
            [&](const sql::CreateDatabase& s) {
                if (s.forAttach)
                    maintenance::runCreateForAttachStatement(context, s);
                else
                    runCreateDatabase(context, s);
            },
            [&](const sql::CreateLogin& s) { runCreateLogin(context, s); },
            [&](const sql::DropDatabase& s) { runDropDatabase(context, s); },
            [&](const sql::SetOption& s) { runSet(context, s); },
            [&](const sql::BeginTransaction& s) { runBeginTransaction(context, s); },
            [&](const sql::CommitTransaction&) { runCommit(context); },
            [&](const sql::RollbackTransaction& s) { runRollback(context, s); },
            [&](const sql::SaveTransaction& s) { runSaveTransaction(context, s); },
            [&](const sql::WaitForDelay& s) { runWaitFor(context, s); },
            [&](const sql::Kill& s) { runKill(context, s); },
            [&](const sql::If& s) {
                const auto& branch =
                    evaluateCondition(context, *s.condition) ? s.then : s.otherwise;
                if (branch)
                    runNested(*branch);
            },
            [&](const sql::Block& s) {
                for (const auto& inner : s.statements)
                    runNested(*inner);
            },
            [&](const sql::While& s) { runWhile(context, s); },
            [&](const sql::Break&) { leaveIteration(true); },
            [&](const sql::Continue&) { leaveIteration(false); },
            [&](const sql::Print& s) { runPrint(context, s); },
            [&](const sql::TryCatch& s) { runTryCatch(s); },
            [&](const sql::RaiseError& s) { runRaiseError(context, s); },
            [&](const sql::Throw& s) { runThrow(context, s); },
            [&](const sql::DbccCheckDb& s) { maintenance::runDbccStatement(context, s); },
            [&](const sql::BackupDatabase& s) { maintenance::runBackupStatement(context, s); },
            [&](const sql::RestoreStatement& s) { maintenance::runRestoreStatement(context, s); },
            [&](const sql::AlterDatabaseSetState& s) {
                maintenance::runAlterDatabaseStatement(context, s);
            },
            [&](const sql::Execute& s) {
                if (isReportingProcedure(server_, s))
                    runReportingProcedure(context, s);
                else
                    maintenance::runExecuteStatement(context, s);
            },
            [&](const sql::Declare& s) { runDeclare(context, s); },
            [&](const sql::SetVariable& s) { runSetVariable(context, s); },
        },
        statement.body);
}

} // namespace standin::engine
