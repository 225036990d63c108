#include "engine/maintenance/RestoreStaging.h"

#include "backup/BackupError.h"
#include "backup/DirectFile.h"
#include "storage/DatabaseFiles.h"

#include <cerrno>

namespace standin::maintenance {

namespace {

// A backup carries its data file as written; one the server did not write (a schema with
// views, triggers or virtual tables of its own) makes the set no backup of ours.
void checkStagedDataFiles(const std::vector<RestoredFile>& files) {
    for (const auto& file : files) {
        if (file.type != backup::FileType::Data)
            continue;
        try {
            storage::readDataFileIdentity(file.stagingPath());
        } catch (const storage::DatabaseFileError& error) {
            throw backup::BackupError(backup::BackupFault::NotABackup, error.what());
        }
    }
}

} // namespace

void stageRestoredFiles(backup::BackupReader& reader, const backup::SetLocation& set,
                        const std::vector<RestoredFile>& files, ProgressReport& progress) {
    std::vector<backup::DirectFile> staging;
    for (const auto& file : files) {
        auto created = backup::DirectFile::create(file.stagingPath());
        if (!created)
            throw StagingFileError{file.finalPath, errno};
        staging.push_back(std::move(*created));
    }
    reader.readSetAhead(set, [&](std::uint16_t index, std::uint64_t offset, auto payload) {
        staging.at(index).writeAt(payload, offset);
        progress.advance(payload.size());
    });
    for (std::size_t i = 0; i < files.size(); ++i)
        staging[i].finish(set.header.files[i].size);
    checkStagedDataFiles(files);
}

} // namespace standin::maintenance
