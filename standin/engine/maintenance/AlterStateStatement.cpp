#include "common/Messages.h"
#include "common/OsErrorText.h"
#include "engine/maintenance/MaintenanceContext.h"
#include "storage/DatabaseFiles.h"

#include <chrono>

namespace standin::maintenance {

namespace {

// The longest a plain SET OFFLINE waits for other sessions before it gives up; a client
// cancel ends the wait earlier.
constexpr auto kLongestWait = std::chrono::hours(24);

void takeOffline(MaintenanceContext& context, const storage::DatabaseInfo& database,
                 OtherSessions others) {
    auto users = context.othersUsing(database.name);
    if (!users.empty()) {
        switch (others) {
        case OtherSessions::NoWait:
            throw SqlError{{msg::stateChangeWhileInUse(database.name), msg::alterFailed()}};
        case OtherSessions::RollbackImmediate:
            context.info(msg::rollingBack(0));
            for (const auto& user : users)
                user->kill();
            context.waitForKilledToLeave(database.name);
            context.info(msg::rollingBack(100));
            break;
        case OtherSessions::Wait:
            if (!context.sessions.waitUntil(
                    [&] { return context.othersUsing(database.name).empty(); }, kLongestWait,
                    [&] { return context.session.cancelRequested(); }))
                throw StatementCancelled{};
            break;
        }
    }
    context.catalog.setState(database.dbid, storage::DatabaseState::Offline);
    context.catalog.invalidateHandles(database.dbid);
}

// The files must open and belong together before the database comes back.
void bringOnline(MaintenanceContext& context, const storage::DatabaseInfo& database) {
    auto fail = [&](SqlMessage cause) {
        throw SqlError{{std::move(cause), msg::cannotRestart(database.name), msg::alterFailed()}};
    };
    storage::DatabaseIdentity data, log;
    for (const auto& file : database.files) {
        try {
            (file.isLog ? log : data) = file.isLog ? storage::readLogFile(file.path)
                                                   : storage::readDataFileIdentity(file.path);
        } catch (const storage::DatabaseFileError& error) {
            if (error.kind() == storage::DatabaseFileError::Kind::CannotOpen) {
                OsError os = osErrorFor(error.osError(), file.path);
                fail(msg::cannotOpenPhysicalFile(context.paths.toServer(file.path), os.number,
                                                 os.withNumber()));
            }
            fail(msg::invalidFileHeader(context.paths.toServer(file.path)));
        }
    }
    if (database.files.size() > 1 && !storage::filesBelongTogether(data, log))
        fail(msg::filesDoNotMatch());
    context.catalog.invalidateHandles(database.dbid);
    context.catalog.setState(database.dbid, storage::DatabaseState::Online);
}

} // namespace

void runAlterState(MaintenanceContext& context, const AlterStateRequest& request) {
    if (request.database.empty())
        throw SqlError{{msg::emptyName()}};
    std::lock_guard changes(context.catalogChanges);
    auto database = context.catalog.find(request.database);
    if (!database)
        throw SqlError{{msg::alterNotPermitted(request.database), msg::alterFailed()}};
    bool online = database->state == storage::DatabaseState::Online;
    if (request.change == StateChange::Offline && online)
        takeOffline(context, *database, request.others);
    else if (request.change == StateChange::Online && !online)
        bringOnline(context, *database);
}

} // namespace standin::maintenance
