#pragma once

#include "backup/BackupError.h"
#include "common/Messages.h"
#include "engine/maintenance/GivenPath.h"

#include <filesystem>
#include <string>
#include <vector>

namespace standin::maintenance {

// SQL Server's messages for a failure of the backup file at `path`, ending with the
// operation's 3013. `database` names the set's database for page errors.
std::vector<SqlMessage> backupFailureMessages(const backup::BackupError& error,
                                              const GivenPath& path, msg::Operation operation,
                                              const std::string& database = {}, int setNumber = 1);

// A backup file on a drive or share the server does not have fails as one it cannot open:
// 3201 with the system's error, then the operation's 3013.
void requireReachableDevice(const GivenPath& path, msg::Operation operation);

} // namespace standin::maintenance
