#include "common/Messages.h"
#include "engine/maintenance/IntegrityCheck.h"
#include "engine/maintenance/MaintenanceContext.h"

#include <algorithm>
#include <cctype>

namespace standin::maintenance {

namespace {

// DBCC CHECKDB names its database by name or by id.
std::optional<storage::DatabaseInfo> findDatabase(const storage::Catalog& catalog,
                                                  const std::string& nameOrId) {
    bool isId = !nameOrId.empty() && nameOrId.size() < 10 &&
                std::all_of(nameOrId.begin(), nameOrId.end(),
                            [](unsigned char c) { return std::isdigit(c); });
    return isId ? catalog.find(std::stoi(nameOrId)) : catalog.find(nameOrId);
}

} // namespace

void runCheckDb(MaintenanceContext& context, const DbccCheckDbRequest& request) {
    std::string named = request.database.value_or(context.session.currentDatabase());
    auto database = findDatabase(context.catalog, named);
    if (!database)
        throw SqlError{{msg::databaseNotFoundForDbcc(named)}};
    if (database->state == storage::DatabaseState::Offline)
        throw SqlError{{msg::databaseOffline(database->name)}};

    const auto& files = database->files;
    auto logFile = std::find_if(files.begin(), files.end(), [](auto& f) { return f.isLog; });
    IntegrityReport report = checkDatabaseFiles(
        database->dataFile().path, logFile == files.end() ? std::filesystem::path() : logFile->path,
        {&context.session.progress(), [&] {
             return context.session.cancelRequested();
         }});

    context.info(msg::dbccResultsFor(database->name));
    for (const auto& table : report.tables)
        context.info(msg::rowsInPages(table.rows, table.pages, table.name));
    if (report.sound()) {
        context.info(msg::checkdbFound(0, 0, database->name));
        context.info(msg::dbccCompleted());
        return;
    }
    std::vector<SqlMessage> messages = report.errors;
    for (const auto& table : report.damagedTables)
        messages.push_back(msg::errorsInTable(table.allocationErrors, table.consistencyErrors,
                                              table.name, table.objectId));
    if (report.unattributedAllocationErrors() + report.unattributedConsistencyErrors() > 0)
        messages.push_back(msg::errorsNotInAnyObject(report.unattributedAllocationErrors(),
                                                     report.unattributedConsistencyErrors()));
    messages.push_back(
        msg::checkdbFound(report.allocationErrors, report.consistencyErrors, database->name));
    messages.push_back(msg::minimumRepairLevel(database->name));
    messages.push_back(msg::dbccCompleted());
    throw SqlError(std::move(messages));
}

} // namespace standin::maintenance
