#pragma once

#include "backup/BackupReader.h"
#include "engine/maintenance/ProgressReport.h"
#include "engine/maintenance/RestoreJournal.h"

namespace standin::maintenance {

// A staging file could not be created where the restore puts a file.
struct StagingFileError {
    std::filesystem::path finalPath;
    int osError = 0;
};

// Writes every file of the set to its staging path (files in the set's order), checking each
// checksum on the way, then that the data file is one the server writes; the staged files
// are durable when it returns. Throws StagingFileError, or backup::BackupError: reading the
// backup, NotABackup for a data file written elsewhere, or WriteFailed for a staging file. Each payload written advances the progress.
void stageRestoredFiles(backup::BackupReader& reader, const backup::SetLocation& set,
                        const std::vector<RestoredFile>& files, ProgressReport& progress);

} // namespace standin::maintenance
