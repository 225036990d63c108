#pragma once

#include "engine/interface/ServerKind.h"

#include <filesystem>
#include <string>

namespace standin::engine {

// The instance's default folders, as server paths without a trailing separator: where new
// databases' data and log files go (master's among them) and where backups go by default.
struct InstanceFolders {
    std::string data;
    std::string log;
    std::string backup;
};

// On Windows those of the release's instance in C:\Program Files\Microsoft SQL Server
// (...\MSSQL\DATA and ...\MSSQL\Backup); on Linux the data folder and its backup/.
InstanceFolders instanceFolders(const ServerKind& kind, const std::string& instanceName,
                                const std::filesystem::path& dataDirectory);

} // namespace standin::engine
