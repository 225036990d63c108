#include "common/Messages.h"
#include "common/OsErrorText.h"
#include "engine/maintenance/MaintenanceContext.h"
#include "storage/DatabaseFiles.h"

#include <algorithm>
#include <cerrno>

namespace standin::maintenance {

namespace {

using storage::DatabaseFileError;

// Refusals of an attach end with 1802, as CREATE DATABASE ... FOR ATTACH does.
[[noreturn]] void refuseAttach(SqlMessage cause) {
    throw SqlError{{std::move(cause), msg::createDatabaseFailed()}};
}

[[noreturn]] void refuseUnreadable(const std::filesystem::path& path,
                                   const DatabaseFileError& error) {
    if (error.kind() == DatabaseFileError::Kind::CannotOpen) {
        OsError os = osErrorFor(error.osError(), path);
        refuseAttach(msg::cannotOpenPhysicalFile(path.string(), os.number, os.withNumber()));
    }
    refuseAttach(msg::invalidFileHeader(path.string()));
}

bool isLogFile(const std::filesystem::path& path) {
    try {
        storage::readLogFile(path);
        return true;
    } catch (const DatabaseFileError&) {
        return false;
    }
}

storage::DatabaseIdentity readPrimaryFile(const std::filesystem::path& path) {
    try {
        return storage::readDataFileIdentity(path);
    } catch (const DatabaseFileError& error) {
        if (error.kind() != DatabaseFileError::Kind::CannotOpen && isLogFile(path))
            refuseAttach(msg::notPrimaryFile(path.string()));
        refuseUnreadable(path, error);
    }
}

storage::DatabaseIdentity readLog(const std::filesystem::path& path) {
    try {
        return storage::readLogFile(path);
    } catch (const DatabaseFileError& error) {
        refuseUnreadable(path, error);
    }
}

// Without a log file named, the log is looked for where the default names put it.
AttachRequest withLogFile(const AttachRequest& request) {
    if (request.files.size() >= 2)
        return request;
    auto data = request.files.empty() ? std::filesystem::path() : request.files[0];
    auto log = data.parent_path() / (data.stem().string() + "_log.ldf");
    if (data.empty() || !std::filesystem::exists(log)) {
        OsError os = osErrorFor(ENOENT, log);
        refuseAttach(msg::cannotOpenPhysicalFile(log.string(), os.number, os.withNumber()));
    }
    return {request.database, {data, log}, request.sizeLimit};
}

} // namespace

void runDetach(MaintenanceContext& context, const std::string& name) {
    std::lock_guard changes(context.catalogChanges);
    auto database = context.catalog.find(name);
    if (!database)
        throw SqlError{{msg::databaseDoesNotExist(name)}};
    if (database->isSystem())
        throw SqlError(msg::systemDatabase(msg::SystemDatabaseRefusal::Detach, database->name));
    auto users = context.sessions.usingDatabase(database->name);
    if (std::any_of(users.begin(), users.end(), [](const auto& s) { return !s->killed(); }))
        throw SqlError{{msg::cannotDetachInUse(database->name)}};
    context.catalog.invalidateHandles(database->dbid);
    context.catalog.removeDatabase(database->dbid);
}

void runAttach(MaintenanceContext& context, const AttachRequest& given) {
    if (given.database.empty())
        throw SqlError{{msg::emptyName()}};
    const AttachRequest request = withLogFile(given);
    std::lock_guard changes(context.catalogChanges);
    if (context.catalog.find(request.database))
        throw SqlError{{msg::databaseExists(request.database)}};
    // A file already in use by a database is locked on SQL Server.
    for (const auto& path : request.files)
        if (databaseUsingFile(context.catalog, path)) {
            OsError os = osErrorFor(EBUSY, path);
            refuseAttach(msg::cannotOpenPhysicalFile(path.string(), os.number, os.withNumber()));
        }

    const auto dataPath = std::filesystem::absolute(request.files[0]);
    auto data = readPrimaryFile(dataPath);
    std::error_code ignored;
    if (request.sizeLimit &&
        std::filesystem::file_size(dataPath, ignored) > std::uintmax_t(request.sizeLimit->bytes))
        refuseAttach(msg::licensedSizeExceeded(request.sizeLimit->licensedMb));
    std::vector<storage::DatabaseFile> files{{1, data.dataLogicalName, dataPath, false}};
    for (std::size_t i = 1; i < request.files.size(); ++i) {
        const auto logPath = std::filesystem::absolute(request.files[i]);
        auto log = readLog(logPath);
        if (!storage::filesBelongTogether(data, log))
            refuseAttach(msg::filesDoNotMatch());
        files.push_back({static_cast<int>(i + 1), log.logLogicalName, logPath, true});
    }
    context.catalog.addDatabase(request.database, std::move(files));
}

} // namespace standin::maintenance
