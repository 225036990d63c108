#include "BackupErrors.h"
#include "MaintenanceContext.h"
#include "MaintenanceMessages.h"
#include "OsErrorText.h"

#include <cerrno>

namespace standin::maintenance {

void runBackup(MaintenanceContext& context, const BackupRequest& request) {
    const auto operation = msg::Operation::BackupDatabase;
    if (request.database.empty())
        throw MaintenanceFailure{{msg::emptyName()}};
    auto database = context.catalog.find(request.database);
    if (!database)
        throw MaintenanceFailure{
            {msg::databaseMissing(request.database), msg::terminatingAbnormally(operation)}};
    if (database->state == storage::DatabaseState::Offline)
        throw MaintenanceFailure{
            {msg::databaseOffline(database->name), msg::terminatingAbnormally(operation)}};
    // A database file as the target would be destroyed; SQL Server finds it locked.
    if (databaseUsingFile(context.catalog, request.disk))
        throw MaintenanceFailure{
            {msg::cannotOpenDevice(request.disk.string(),
                                   osErrorFor(EBUSY, request.disk).withNumber()),
             msg::terminatingAbnormally(operation)}};

    BackupResult result;
    try {
        result = backupDatabase(database->name, filesOf(*database), request.disk, request.init);
    } catch (const backup::BackupError& error) {
        throw MaintenanceFailure{backupFailureMessages(error, request.disk, operation)};
    } catch (const storage::SqliteError& error) {
        throw MaintenanceFailure{{msg::readFailed(database->dataFile().path.string(), error.what()),
                                  msg::terminatingAbnormally(operation)}};
    }
    for (std::size_t i = 0; i < database->files.size(); ++i)
        context.info(msg::pagesProcessed(result.pagesPerFile[i], database->name,
                                         database->files[i].logicalName, result.setNumber));
    context.info(msg::successfullyProcessed(operation, result.totalPages(), result.seconds));
}

} // namespace standin::maintenance
