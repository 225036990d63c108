#include "engine/maintenance/MaintenanceContext.h"

#include "storage/TextCollation.h"

#include <algorithm>
#include <chrono>

namespace standin::maintenance {

std::vector<std::shared_ptr<engine::SessionImpl>>
MaintenanceContext::othersUsing(const std::string& database) {
    auto users = sessions.usingDatabase(database);
    std::erase_if(users, [&](const auto& s) { return s->spid() == session.spid() || s->killed(); });
    return users;
}

void MaintenanceContext::waitForKilledToLeave(const std::string& database) {
    sessions.waitUntil(
        [&] {
            auto users = sessions.usingDatabase(database);
            return std::none_of(users.begin(), users.end(),
                                [&](const auto& s) { return s->spid() != session.spid(); });
        },
        std::chrono::seconds(30), [] { return false; });
}

std::vector<DatabaseFile> filesOf(const storage::DatabaseInfo& database,
                                  const engine::ServerPaths& paths) {
    std::vector<DatabaseFile> files;
    for (const auto& file : database.files)
        files.push_back({file.isLog ? backup::FileType::Log : backup::FileType::Data,
                         file.logicalName, file.path, paths.toServer(file.path)});
    return files;
}

bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ignored;
    return std::filesystem::weakly_canonical(a, ignored) ==
           std::filesystem::weakly_canonical(b, ignored);
}

std::optional<storage::DatabaseInfo> databaseUsingFile(const storage::Catalog& catalog,
                                                       const std::filesystem::path& path,
                                                       int exceptDbid) {
    for (const auto& database : catalog.databases()) {
        if (database.dbid == exceptDbid)
            continue;
        for (const auto& file : database.files)
            if (samePath(file.path, path))
                return database;
    }
    return std::nullopt;
}

} // namespace standin::maintenance
