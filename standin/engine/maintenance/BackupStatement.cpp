#include "common/Messages.h"
#include "common/OsErrorText.h"
#include "engine/maintenance/BackupErrors.h"
#include "engine/maintenance/BackupHistory.h"
#include "engine/maintenance/MaintenanceContext.h"

#include <cerrno>

namespace standin::maintenance {

void runBackup(MaintenanceContext& context, const BackupRequest& request) {
    const auto operation = msg::Operation::BackupDatabase;
    if (request.database.empty())
        throw SqlError{{msg::emptyName()}};
    auto database = context.catalog.find(request.database);
    if (!database)
        throw SqlError{
            {msg::databaseMissing(request.database), msg::terminatingAbnormally(operation)}};
    if (database->state == storage::DatabaseState::Offline)
        throw SqlError{
            {msg::databaseOffline(database->name), msg::terminatingAbnormally(operation)}};
    requireReachableDevice(request.disk, operation);
    // A database file as the target would be destroyed; SQL Server finds it locked.
    if (databaseUsingFile(context.catalog, request.disk.file()))
        throw SqlError{{msg::cannotOpenDevice(request.disk.shown,
                                              osErrorFor(EBUSY, request.disk.file()).withNumber()),
                        msg::terminatingAbnormally(operation)}};

    BackupResult result;
    try {
        result = backupDatabase(
            database->name, filesOf(*database, context.paths), request.disk.file(), request.init,
            request.copyOnly, request.stats,
            [&](const SqlMessage& message) { context.infoNow(message); },
            context.session.progress());
    } catch (const backup::BackupError& error) {
        throw SqlError{backupFailureMessages(error, request.disk, operation)};
    } catch (const storage::SqliteError& error) {
        throw SqlError{
            {msg::readFailed(context.paths.toServer(database->dataFile().path), error.what()),
             msg::terminatingAbnormally(operation)}};
    }
    recordBackup(context, {{result.header, result.setNumber, result.setBytes, request.disk.shown},
                           *database});
    for (std::size_t i = 0; i < database->files.size(); ++i)
        context.info(msg::pagesProcessed(result.pagesPerFile[i], database->name,
                                         database->files[i].logicalName, result.setNumber));
    context.info(msg::successfullyProcessed(operation, result.totalPages(), result.seconds));
}

} // namespace standin::maintenance
