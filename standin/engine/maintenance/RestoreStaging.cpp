#include "engine/maintenance/RestoreStaging.h"

#include "backup/BackupError.h"
#include "backup/FileIo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace standin::maintenance {

namespace {

// Written data is pushed to the disk in the background every so often, so that the final
// sync has little left to wait for.
constexpr std::uint64_t kWritebackStep = 64ull * 1024 * 1024;

[[noreturn]] void throwWrite(int error) {
    throw backup::BackupError(backup::BackupFault::WriteFailed, std::strerror(error), error);
}

struct StagingFile {
    UniqueFd fd;
    std::uint64_t writebackFrom = 0;
};

void writeAt(StagingFile& file, std::span<const std::byte> bytes, std::uint64_t offset) {
    backup::writeAllAt(file.fd.get(), bytes.data(), bytes.size(), offset);
    std::uint64_t end = offset + bytes.size();
    if (end - file.writebackFrom >= kWritebackStep) {
        ::sync_file_range(file.fd.get(), static_cast<off_t>(file.writebackFrom),
                          static_cast<off_t>(end - file.writebackFrom), SYNC_FILE_RANGE_WRITE);
        file.writebackFrom = end;
    }
}

} // namespace

void stageRestoredFiles(backup::BackupReader& reader, const backup::SetLocation& set,
                        const std::vector<RestoredFile>& files, ProgressReport& progress) {
    std::vector<StagingFile> staging(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto path = files[i].stagingPath();
        staging[i].fd =
            UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (staging[i].fd.get() < 0)
            throw StagingFileError{files[i].finalPath, errno};
    }
    reader.readSet(set, [&](std::uint16_t index, std::uint64_t offset, auto payload) {
        writeAt(staging.at(index), payload, offset);
        progress.advance(payload.size());
    });
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::ftruncate(staging[i].fd.get(), static_cast<off_t>(set.header.files[i].size)) != 0)
            throwWrite(errno);
        backup::syncFile(staging[i].fd.get());
    }
}

} // namespace standin::maintenance
