#pragma once

#include "engine/interface/ServerKind.h"
#include "engine/session/InstanceFolders.h"
#include "engine/session/SessionRegistry.h"
#include "engine/session/WriteLocks.h"
#include "engine/values/ServerPaths.h"
#include "storage/Catalog.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace standin::engine {

// What every statement can reach of the server: the catalog and the live sessions.
struct ServerContext {
    std::unique_ptr<storage::Catalog> catalog;
    SessionRegistry sessions;
    WriteLocks writeLocks;
    // Held by every statement that adds, removes or renames a database or its files (CREATE
    // and DROP DATABASE, RESTORE, attach, detach, state changes), so that two of them never
    // work on the catalog's view of the same names and files at once.
    std::mutex catalogChanges;
    std::string startTime;    // datetime text: login time of the system processes
    std::string machineName;  // see EngineSettings
    std::string instanceName; // see EngineSettings
    ServerKind kind;          // see EngineSettings; on Windows with its C: drive
    // The server's paths and this machine's, and the instance's default folders among them.
    ServerPaths paths;
    InstanceFolders folders;
    std::chrono::milliseconds testMaintenanceDelay{0}; // see EngineSettings
    std::chrono::milliseconds testMaintenancePace{0};  // see EngineSettings
    std::int64_t testExpressLimitMb = 0;               // see EngineSettings
};

} // namespace standin::engine
