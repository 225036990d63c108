#pragma once

#include "SessionRegistry.h"
#include "storage/Catalog.h"

#include <chrono>
#include <memory>
#include <string>

namespace standin::engine {

// What every statement can reach of the server: the catalog and the live sessions.
struct ServerContext {
    std::unique_ptr<storage::Catalog> catalog;
    SessionRegistry sessions;
    std::string startTime; // datetime text: login time of the system processes
    std::chrono::milliseconds testMaintenanceDelay{0}; // see EngineSettings
};

} // namespace standin::engine
