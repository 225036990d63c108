#include "engine/maintenance/MaintenanceStatements.h"

#include "common/Messages.h"
#include "engine/catalog/ServerIdentity.h"
#include "engine/catalog/ServerRelease.h"
#include "engine/maintenance/MaintenanceContext.h"
#include "engine/session/ProcedureArguments.h"
#include "storage/TextCollation.h"

#include <algorithm>
#include <cstdlib>

namespace standin::maintenance {

namespace {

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

// WITH STATS reports every 10 percent, STATS = n every n.
std::optional<int> statsStep(const std::vector<sql::BackupOption>& options) {
    for (const auto& option : options)
        if (option.name == "STATS")
            return option.value.empty() ? 10 : std::atoi(option.value.c_str());
    return std::nullopt;
}

RestoreRequest restoreRequest(const engine::ExecutionContext& execution,
                              const sql::RestoreStatement& restore) {
    const engine::ServerPaths& paths = execution.server.paths;
    RestoreRequest request{restore.database,
                           givenPath(paths, restore.disk),
                           fileNumber(restore.options),
                           hasOption(restore.options, "REPLACE"),
                           {},
                           statsStep(restore.options),
                           engine::dataSizeLimit(execution.server)};
    for (const auto& option : restore.options)
        if (option.name == "MOVE")
            request.moves.push_back({option.value, givenPath(paths, option.moveTo)});
    return request;
}

AttachRequest attachRequest(const sql::Execute& exec, const engine::ExecutionContext& execution) {
    const auto argument = [&](const std::string& name, std::size_t position) {
        return engine::procedureArgument(exec, execution.variables, name, position);
    };
    AttachRequest request{
        argument("dbname", 0).value_or(""), {}, engine::dataSizeLimit(execution.server)};
    for (std::size_t i = 1; i <= 16; ++i) {
        auto file = argument("filename" + std::to_string(i), i);
        if (file && !file->empty())
            request.files.push_back(givenPath(execution.server.paths, *file));
    }
    return request;
}

// The statements a client runs without a time-out may be held back, or slowed down, by a
// test.
void holdForTests(const engine::ExecutionContext& execution) {
    const auto delay = execution.server.testMaintenanceDelay;
    if (delay.count() > 0 && !execution.session.sleepFor(delay))
        throw StatementCancelled{};
    if (execution.server.testMaintenancePace.count() > 0) {
        auto& session = execution.session;
        session.progress().pace(execution.server.testMaintenancePace,
                                [&session] { return session.cancelRequested(); });
    }
}

// Express makes no compressed backup, nor does 2008 on Standard; 2005 has no such option.
void refuseUnlicensedCompression(const engine::ExecutionContext& execution,
                                 const std::vector<sql::BackupOption>& options) {
    if (!hasOption(options, "COMPRESSION"))
        return;
    const ServerKind& kind = execution.server.kind;
    const engine::ServerRelease& release = engine::serverRelease(execution.server);
    // 2005 refuses the option as it parses the batch, before any statement runs; here the
    // batch ends at this statement, with the same error.
    if (!release.has("BACKUP WITH COMPRESSION"))
        throw SqlError(msg::unrecognizedOption("COMPRESSION", "BACKUP"));
    if (std::ranges::find(release.compressEditions, kind.edition) == release.compressEditions.end())
        throw SqlError{{msg::compressionNotSupported(engine::editionIdentity(kind.edition).name),
                        msg::terminatingAbnormally(msg::Operation::BackupDatabase)}};
}

MaintenanceContext maintenanceContext(const engine::ExecutionContext& execution) {
    return {*execution.server.catalog,
            execution.server.sessions,
            execution.session,
            execution.sink,
            execution.server.catalogChanges,
            execution.server.paths,
            execution.server};
}

} // namespace

void runDbccStatement(const engine::ExecutionContext& execution, const sql::DbccCheckDb& dbcc) {
    holdForTests(execution);
    auto context = maintenanceContext(execution);
    runCheckDb(context, {dbcc.database});
    execution.done();
}

void runBackupStatement(const engine::ExecutionContext& execution,
                        const sql::BackupDatabase& statement) {
    refuseUnlicensedCompression(execution, statement.options);
    holdForTests(execution);
    auto context = maintenanceContext(execution);
    runBackup(context, {statement.database, givenPath(execution.server.paths, statement.disk),
                        mediaInit(statement.options), statsStep(statement.options),
                        hasOption(statement.options, "COPY_ONLY")});
    execution.done();
}

void runRestoreStatement(const engine::ExecutionContext& execution,
                         const sql::RestoreStatement& restore) {
    auto context = maintenanceContext(execution);
    VerifyRequest verify{givenPath(execution.server.paths, restore.disk),
                         fileNumber(restore.options)};
    switch (restore.kind) {
    case sql::RestoreKind::VerifyOnly: {
        // The verification checks the set's two halves on two threads.
        engine::StatementWorkers worker(execution.session, 1);
        holdForTests(execution);
        runVerifyOnly(context, verify);
        execution.done();
        return;
    }
    case sql::RestoreKind::FileListOnly:
        runFileListOnly(context, verify);
        execution.done(CurrentCommand::Select);
        return;
    case sql::RestoreKind::Database: {
        // The restore reads the backup ahead on a thread of its own.
        engine::StatementWorkers worker(execution.session, 1);
        holdForTests(execution);
        runRestore(context, restoreRequest(execution, restore));
        execution.done();
        return;
    }
    case sql::RestoreKind::HeaderOnly:
        runHeaderOnly(context, verify.disk);
        execution.done(CurrentCommand::Select);
        return;
    }
}

void runAlterDatabaseStatement(const engine::ExecutionContext& execution,
                               const sql::AlterDatabaseSetState& alter) {
    AlterStateRequest request{
        alter.database,
        alter.state == sql::DatabaseStateChange::Offline ? StateChange::Offline
                                                         : StateChange::Online,
        alter.termination == sql::Termination::RollbackImmediate ? OtherSessions::RollbackImmediate
        : alter.termination == sql::Termination::NoWait          ? OtherSessions::NoWait
                                                                 : OtherSessions::Wait};
    auto context = maintenanceContext(execution);
    runAlterState(context, request);
    execution.done();
}

void runCreateForAttachStatement(const engine::ExecutionContext& execution,
                                 const sql::CreateDatabase& create) {
    AttachRequest request{create.name, {}, engine::dataSizeLimit(execution.server)};
    for (const std::string& file : create.files)
        request.files.push_back(givenPath(execution.server.paths, file));
    auto context = maintenanceContext(execution);
    runAttach(context, request);
    execution.done();
}

bool isSystemProcedure(const sql::Execute& exec) {
    const std::string& procedure = exec.procedure.object();
    return storage::equalText(procedure, "sp_detach_db") ||
           storage::equalText(procedure, "sp_attach_db");
}

void runExecuteStatement(const engine::ExecutionContext& execution, const sql::Execute& exec) {
    if (!isSystemProcedure(exec))
        throw SqlError(msg::procedureNotFound(exec.procedure.written));
    auto context = maintenanceContext(execution);
    if (storage::equalText(exec.procedure.object(), "sp_detach_db"))
        runDetach(context,
                  engine::procedureArgument(exec, execution.variables, "dbname", 0).value_or(""));
    else
        runAttach(context, attachRequest(exec, execution));
    execution.sink.returnStatus(0);
    execution.sink.statementDone({std::nullopt, false, CurrentCommand::Execute, true});
}

} // namespace standin::maintenance
