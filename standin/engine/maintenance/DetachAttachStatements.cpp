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

[[noreturn]] void refuseToOpen(const GivenPath& path, const OsError& os) {
    refuseAttach(msg::cannotOpenPhysicalFile(path.shown, os.number, os.withNumber()));
}

[[noreturn]] void refuseUnreadable(const GivenPath& path, const DatabaseFileError& error) {
    if (error.kind() == DatabaseFileError::Kind::CannotOpen)
        refuseToOpen(path, osErrorFor(error.osError(), path.file()));
    refuseAttach(msg::invalidFileHeader(path.shown));
}

bool isLogFile(const std::filesystem::path& path) {
    try {
        storage::readLogFile(path);
        return true;
    } catch (const DatabaseFileError&) {
        return false;
    }
}

storage::DatabaseIdentity readPrimaryFile(const GivenPath& path) {
    try {
        return storage::readDataFileIdentity(path.file());
    } catch (const DatabaseFileError& error) {
        if (error.kind() != DatabaseFileError::Kind::CannotOpen && isLogFile(path.file()))
            refuseAttach(msg::notPrimaryFile(path.shown));
        refuseUnreadable(path, error);
    }
}

storage::DatabaseIdentity readLog(const GivenPath& path) {
    try {
        return storage::readLogFile(path.file());
    } catch (const DatabaseFileError& error) {
        refuseUnreadable(path, error);
    }
}

// Without a log file named, the log is looked for where the default names put it.
AttachRequest withLogFile(const AttachRequest& request, const engine::ServerPaths& paths) {
    if (request.files.size() >= 2 || (!request.files.empty() && request.files[0].host.unreachable))
        return request;
    const auto data = request.files.empty() ? std::filesystem::path() : request.files[0].file();
    const auto log = data.parent_path() / (data.stem().string() + "_log.ldf");
    const GivenPath logFile{paths.toServer(log), {log, std::nullopt}};
    if (data.empty() || !std::filesystem::exists(log))
        refuseToOpen(logFile, osErrorFor(ENOENT, log));
    return {request.database, {request.files[0], logFile}, request.sizeLimit};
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
    const AttachRequest request = withLogFile(given, context.paths);
    std::lock_guard changes(context.catalogChanges);
    if (context.catalog.find(request.database))
        throw SqlError{{msg::databaseExists(request.database)}};
    for (const auto& path : request.files) {
        if (path.host.unreachable)
            refuseToOpen(path, *path.host.unreachable);
        // A file already in use by a database is locked on SQL Server.
        if (databaseUsingFile(context.catalog, path.file()))
            refuseToOpen(path, osErrorFor(EBUSY, path.file()));
    }

    const auto dataPath = std::filesystem::absolute(request.files[0].file());
    auto data = readPrimaryFile(request.files[0]);
    std::error_code ignored;
    if (request.sizeLimit &&
        std::filesystem::file_size(dataPath, ignored) > std::uintmax_t(request.sizeLimit->bytes))
        refuseAttach(msg::licensedSizeExceeded(request.sizeLimit->licensedMb));
    std::vector<storage::DatabaseFile> files{{1, data.dataLogicalName, dataPath, false}};
    for (std::size_t i = 1; i < request.files.size(); ++i) {
        auto log = readLog(request.files[i]);
        if (!storage::filesBelongTogether(data, log))
            refuseAttach(msg::filesDoNotMatch());
        files.push_back({static_cast<int>(i + 1), log.logLogicalName,
                         std::filesystem::absolute(request.files[i].file()), true});
    }
    context.catalog.addDatabase(request.database, std::move(files));
}

} // namespace standin::maintenance
