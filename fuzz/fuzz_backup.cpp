// Any bytes as a backup file, read by everything that reads one: finding the media's end (a
// BACKUP appending), locating a set (VERIFYONLY, FILELISTONLY and RESTORE start there),
// verifying it, and staging its files as RESTORE does, the check of the data file included.
// Only BackupError and StagingFileError may come out; anything else, a crash or a sanitizer
// report is a finding. Most mutations get their checksums put right, so that they reach the
// reading of the headers and payloads behind them.
#include "BackupResealing.h"
#include "ScratchFolder.h"
#include "backup/BackupError.h"
#include "backup/BackupReader.h"
#include "engine/maintenance/RestoreStaging.h"
#include "engine/session/RequestProgress.h"

#include <optional>
#include <string>
#include <vector>

using namespace standin;

namespace {

void findMediaEnd(const std::filesystem::path& file) {
    try {
        backup::BackupReader(file).mediaEnd();
    } catch (const backup::BackupError&) {
    }
}

void verifyAndStage(const std::filesystem::path& file) {
    try {
        backup::BackupReader reader(file);
        backup::SetLocation set = reader.locateSet(1);
        reader.verifySet(set);
        std::vector<maintenance::RestoredFile> files;
        for (std::size_t i = 0; i < set.header.files.size(); ++i)
            files.push_back({set.header.files[i].type, set.header.files[i].logicalName,
                             fuzzsupport::scratchFolder() / ("restored" + std::to_string(i))});
        engine::RequestProgress shown;
        maintenance::ProgressReport progress(
            std::nullopt, set.header.totalBytes(), [](const SqlMessage&) {}, shown);
        maintenance::stageRestoredFiles(reader, set, files, progress);
    } catch (const backup::BackupError&) {
    } catch (const maintenance::StagingFileError&) {
    }
}

} // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    // One in eight keeps whatever the mutation did to a checksum: damage must still be found.
    if (seed % 8 != 0)
        fuzzsupport::resealBackup(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::emptyScratchFolder();
    auto file = fuzzsupport::writeScratchFile("input.db", data, size);
    findMediaEnd(file);
    verifyAndStage(file);
    return 0;
}
