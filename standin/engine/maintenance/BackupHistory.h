#pragma once

#include "backup/BackupSetHeader.h"
#include "engine/maintenance/MaintenanceContext.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin::maintenance {

// A backup set in a file on disk, as msdb's history names it.
struct RecordedSet {
    const backup::BackupSetHeader& header;
    int position = 1;           // in the file
    std::uint64_t setBytes = 0; // the whole set in the file
    std::string device;         // physical_device_name: the path as the statement gave it
};

// A backup this server has just completed, of a database it has.
struct CompletedBackup {
    RecordedSet set;
    const storage::DatabaseInfo& database;
};

// A restore this server has just completed.
struct CompletedRestore {
    RecordedSet set;
    std::string database; // the database restored to
    bool replace = false;
    std::vector<std::string> files; // where each of its files now lives, as the server shows it
};

// Records a completed backup in msdb, as SQL Server does: a media set and its family, the
// backup set and its files. SQL Server keeps no history of what failed, so a caller records
// only what succeeded; a history that cannot be written leaves the operation successful and
// tells the client so (3009).
void recordBackup(MaintenanceContext& context, const CompletedBackup& backup);

// Records a completed restore: restorehistory and restorefile, pointing at the restored set's
// backupset row, which is added from the file's header when the set was made elsewhere.
void recordRestore(MaintenanceContext& context, const CompletedRestore& restore);

} // namespace standin::maintenance
