#pragma once

#include "backup/BackupError.h"
#include "common/Messages.h"

#include <filesystem>
#include <string>
#include <vector>

namespace standin::maintenance {

// SQL Server's messages for a failure of the backup file at `path`, ending with the
// operation's 3013. `database` names the set's database for page errors.
std::vector<SqlMessage> backupFailureMessages(const backup::BackupError& error,
                                              const std::filesystem::path& path,
                                              msg::Operation operation,
                                              const std::string& database = {}, int setNumber = 1);

} // namespace standin::maintenance
