#pragma once

#include "common/SqlMessage.h"
#include "engine/catalog/ServerRelease.h"
#include "engine/interface/ResultSink.h"
#include "engine/maintenance/DatabaseBackup.h"
#include "engine/maintenance/GivenPath.h"
#include "engine/session/ServerContext.h"
#include "engine/session/SessionImpl.h"
#include "engine/session/SessionRegistry.h"
#include "engine/values/ServerPaths.h"
#include "storage/Catalog.h"

#include <mutex>
#include <optional>
#include <vector>

namespace standin::maintenance {

// What a maintenance statement works with: the catalog, the other sessions, its own
// session and where its messages and rows go.
struct MaintenanceContext {
    storage::Catalog& catalog;
    engine::SessionRegistry& sessions;
    engine::SessionImpl& session;
    ResultSink& sink;
    // Held by statements that change databases (restore, attach, detach, state changes), so
    // that two of them never work on the catalog's view of the same files at once.
    std::mutex& catalogChanges;
    const engine::ServerPaths& paths;
    // Who the server is (its name and machine), as msdb's history records it.
    const engine::ServerContext& server;

    void info(const SqlMessage& message) { sink.message(message); }
    // A message the client should see while the work goes on, not only at its end.
    void infoNow(const SqlMessage& message) {
        sink.message(message);
        sink.flush();
    }
    // Other sessions whose current database is the named one; killed ones not counted.
    std::vector<std::shared_ptr<engine::SessionImpl>> othersUsing(const std::string& database);
    // Waits (briefly) until killed sessions in the database have finished rolling back and
    // are gone, so that none of them touches the database's files afterwards.
    void waitForKilledToLeave(const std::string& database);
};

// The catalog's files of a database, as the backup writes them: server paths in the set.
std::vector<DatabaseFile> filesOf(const storage::DatabaseInfo& database,
                                  const engine::ServerPaths& paths);

// Two paths name the same file (as far as the paths tell, the file need not exist).
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b);

// The database (other than `except`) that uses the path as one of its files.
std::optional<storage::DatabaseInfo> databaseUsingFile(const storage::Catalog& catalog,
                                                       const std::filesystem::path& path,
                                                       int exceptDbid = 0);

// Each maintenance statement; each sends its messages (and rows) to the context's sink and
// throws SqlError with every message it ends with when it fails.
struct DbccCheckDbRequest {
    std::optional<std::string> database;
};
void runCheckDb(MaintenanceContext& context, const DbccCheckDbRequest& request);

struct BackupRequest {
    std::string database;
    GivenPath disk;
    backup::MediaInit init = backup::MediaInit::Append;
    std::optional<int> stats; // WITH STATS: report every so many percent
    bool copyOnly = false;
};
void runBackup(MaintenanceContext& context, const BackupRequest& request);

struct VerifyRequest {
    GivenPath disk;
    int fileNumber = 1;
};
void runVerifyOnly(MaintenanceContext& context, const VerifyRequest& request);
void runFileListOnly(MaintenanceContext& context, const VerifyRequest& request);
// One row per complete backup set in the file, with its position.
void runHeaderOnly(MaintenanceContext& context, const GivenPath& disk);

struct FileMove {
    std::string logicalName;
    GivenPath target;
};
struct RestoreRequest {
    std::string database;
    GivenPath disk;
    int fileNumber = 1;
    bool replace = false;
    std::vector<FileMove> moves;
    std::optional<int> stats; // WITH STATS: report every so many percent
    // Express: the database's data files may not be larger.
    std::optional<engine::DataSizeLimit> sizeLimit;
};
void runRestore(MaintenanceContext& context, const RestoreRequest& request);

// A restore cut off by a crash: put back what its journal says, before any session starts.
void recoverInterruptedRestores(storage::Catalog& catalog);

enum class StateChange { Offline, Online };
enum class OtherSessions { Wait, RollbackImmediate, NoWait };
struct AlterStateRequest {
    std::string database;
    StateChange change = StateChange::Online;
    OtherSessions others = OtherSessions::Wait;
};
void runAlterState(MaintenanceContext& context, const AlterStateRequest& request);

void runDetach(MaintenanceContext& context, const std::string& database);

struct AttachRequest {
    std::string database;
    std::vector<GivenPath> files;
    // Express: the data file may not be larger.
    std::optional<engine::DataSizeLimit> sizeLimit;
};
void runAttach(MaintenanceContext& context, const AttachRequest& request);

} // namespace standin::maintenance
