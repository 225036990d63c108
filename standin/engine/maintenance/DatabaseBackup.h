#pragma once

#include "backup/BackupSetHeader.h"
#include "backup/BackupWriter.h"
#include "engine/maintenance/ProgressReport.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace standin::maintenance {

// One file of a database as the catalog knows it.
struct DatabaseFile {
    backup::FileType type = backup::FileType::Data;
    std::string logicalName;
    std::filesystem::path physicalPath;
    std::string serverPath; // as the server shows it, and the backup set keeps it
};

struct BackupResult {
    int setNumber = 1;
    backup::BackupSetHeader header;         // as written, its set id given
    std::uint64_t setBytes = 0;             // the whole set in the file
    std::vector<std::int64_t> pagesPerFile; // SQL Server's 8 KB pages, in file order
    double seconds = 0;

    std::int64_t totalPages() const;
};

// SQL Server counts 8 KB pages.
std::int64_t pagesOf(std::uint64_t bytes);

// Writes a full backup set of the database to `target`: the data file as of one read
// snapshot, then the log file; marked copy-only as `copyOnly` says. Throws backup::BackupError for
// the backup file and storage::SqliteError when the data file cannot be read. Its bytes copied go
// to `shown`, and to `send` as WITH STATS = `stats` asks.
BackupResult backupDatabase(const std::string& database, const std::vector<DatabaseFile>& files,
                            const std::filesystem::path& target, backup::MediaInit init,
                            bool copyOnly, std::optional<int> stats,
                            const ProgressReport::Send& send, engine::RequestProgress& shown);

} // namespace standin::maintenance
