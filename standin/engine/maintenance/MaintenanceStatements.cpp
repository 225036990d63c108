#include "MaintenanceStatements.h"

#include "MaintenanceContext.h"
#include "MaintenanceMessages.h"
#include "storage/TextCollation.h"

#include <algorithm>

namespace standin::maintenance {

namespace {

std::mutex catalogChanges;

bool hasOption(const std::vector<sql::BackupOption>& options, std::string_view name) {
    return std::any_of(options.begin(), options.end(),
                       [&](const auto& o) { return o.name == name; });
}

int fileNumber(const std::vector<sql::BackupOption>& options) {
    for (const auto& option : options)
        if (option.name == "FILE")
            try {
                return std::stoi(option.value);
            } catch (const std::exception&) {
                return 0;
            }
    return 1;
}

backup::MediaInit mediaInit(const std::vector<sql::BackupOption>& options) {
    if (hasOption(options, "FORMAT"))
        return backup::MediaInit::Format;
    if (hasOption(options, "INIT"))
        return backup::MediaInit::Init;
    return backup::MediaInit::Append;
}

RestoreRequest restoreRequest(const sql::RestoreStatement& restore) {
    RestoreRequest request{restore.database,
                           restore.disk,
                           fileNumber(restore.options),
                           hasOption(restore.options, "REPLACE"),
                           {}};
    for (const auto& option : restore.options)
        if (option.name == "MOVE")
            request.moves.push_back({option.value, option.moveTo});
    return request;
}

// The text of an EXEC argument: a string literal, N'' or not, or a number.
std::string argumentText(const sql::ExecArgument& argument) {
    const auto& value = argument.value;
    if (value && value->kind == sql::ExprKind::Literal)
        return value->text;
    return {};
}

// @name = value or, without names, the value at `position`.
std::optional<std::string> argument(const sql::Execute& exec, std::string_view name,
                                    std::size_t position) {
    for (const auto& a : exec.arguments)
        if (storage::equalText(a.name, name))
            return argumentText(a);
    if (position < exec.arguments.size() && exec.arguments[position].name.empty())
        return argumentText(exec.arguments[position]);
    return std::nullopt;
}

AttachRequest attachRequest(const sql::Execute& exec) {
    AttachRequest request{argument(exec, "dbname", 0).value_or(""), {}};
    for (std::size_t i = 1; i <= 16; ++i) {
        auto file = argument(exec, "filename" + std::to_string(i), i);
        if (file && !file->empty())
            request.files.emplace_back(*file);
    }
    return request;
}

class Dispatcher {
public:
    Dispatcher(const engine::ExecutionContext& execution)
        : execution_(execution), context_{*execution.server.catalog, execution.server.sessions,
                                          execution.session, execution.sink, catalogChanges} {}

    void operator()(const sql::DbccCheckDb& dbcc) {
        holdForTests();
        run([&] { runCheckDb(context_, {dbcc.database}); });
    }
    void operator()(const sql::BackupDatabase& statement) {
        holdForTests();
        run([&] {
            runBackup(context_, {statement.database, statement.disk, mediaInit(statement.options)});
        });
    }
    void operator()(const sql::RestoreStatement& restore) {
        VerifyRequest verify{restore.disk, fileNumber(restore.options)};
        switch (restore.kind) {
        case sql::RestoreKind::VerifyOnly:
            holdForTests();
            run([&] { runVerifyOnly(context_, verify); });
            break;
        case sql::RestoreKind::FileListOnly:
            run([&] { runFileListOnly(context_, verify); }, CurrentCommand::Select);
            break;
        case sql::RestoreKind::Database:
            holdForTests();
            run([&] { runRestore(context_, restoreRequest(restore)); });
            break;
        case sql::RestoreKind::HeaderOnly:
            fail({SqlMessage{
                     40000, 16, 1, "RESTORE HEADERONLY is not supported by this server.", {}, 1}},
                 CurrentCommand::None);
            break;
        }
    }
    void operator()(const sql::AlterDatabaseSetState& alter) {
        AlterStateRequest request{
            alter.database,
            alter.state == sql::DatabaseStateChange::Offline ? StateChange::Offline
                                                             : StateChange::Online,
            alter.termination == sql::Termination::RollbackImmediate
                ? OtherSessions::RollbackImmediate
            : alter.termination == sql::Termination::NoWait ? OtherSessions::NoWait
                                                            : OtherSessions::Wait};
        run([&] { runAlterState(context_, request); });
    }
    void operator()(const sql::Execute& exec) {
        const std::string& procedure = exec.procedure.object();
        if (storage::equalText(procedure, "sp_detach_db"))
            runProcedure([&] { runDetach(context_, argument(exec, "dbname", 0).value_or("")); });
        else if (storage::equalText(procedure, "sp_attach_db"))
            runProcedure([&] { runAttach(context_, attachRequest(exec)); });
        else
            fail({SqlMessage{2812,
                             16,
                             62,
                             "Could not find stored procedure '" + exec.procedure.written + "'.",
                             {},
                             1}},
                 CurrentCommand::Execute);
    }
    template <typename Other> void operator()(const Other&) {
        fail({SqlMessage{40000, 16, 1, "The statement is not a maintenance statement.", {}, 1}},
             CurrentCommand::None);
    }

private:
    // The statements a client runs without a time-out may be held back by a test.
    void holdForTests() {
        const auto delay = execution_.server.testMaintenanceDelay;
        if (delay.count() > 0 && !execution_.session.sleepFor(delay))
            throw StatementCancelled{};
    }

    template <typename Body> void run(Body&& body, CurrentCommand command = CurrentCommand::None) {
        try {
            body();
        } catch (const MaintenanceFailure& failure) {
            fail(failure.messages, command);
            return;
        }
        execution_.sink.statementDone({std::nullopt, false, command, false});
    }

    // A procedure answers with its return status, 0 or 1, before its DONEPROC.
    template <typename Body> void runProcedure(Body&& body) {
        bool failed = false;
        try {
            body();
        } catch (const MaintenanceFailure& failure) {
            for (const auto& message : failure.messages)
                send(message);
            failed = true;
        }
        execution_.sink.returnStatus(failed ? 1 : 0);
        execution_.sink.statementDone({std::nullopt, failed, CurrentCommand::Execute, true});
    }

    void fail(const std::vector<SqlMessage>& messages, CurrentCommand command) {
        for (const auto& message : messages)
            send(message);
        execution_.sink.statementDone({std::nullopt, true, command, false});
    }

    void send(SqlMessage message) {
        message.line = execution_.line;
        execution_.sink.message(message);
    }

    const engine::ExecutionContext& execution_;
    MaintenanceContext context_;
};

} // namespace

void executeMaintenanceStatement(const engine::ExecutionContext& context,
                                 const sql::Statement& statement) {
    std::visit(Dispatcher(context), statement.body);
}

} // namespace standin::maintenance
