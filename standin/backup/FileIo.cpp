#include "backup/FileIo.h"

#include "backup/BackupError.h"
#include "common/FileIo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace standin::backup {

namespace {

void throwIfFailed(int error, BackupFault fault) {
    if (error != 0)
        throw BackupError(fault, std::strerror(error), error);
}

} // namespace

std::size_t readAt(int fd, void* buffer, std::size_t length, std::uint64_t offset) {
    std::size_t got = 0;
    throwIfFailed(readFullyAt(fd, buffer, length, offset, got), BackupFault::ReadFailed);
    return got;
}

void writeAll(int fd, const void* buffer, std::size_t length) {
    throwIfFailed(writeFully(fd, buffer, length), BackupFault::WriteFailed);
}

void writeAllAt(int fd, const void* buffer, std::size_t length, std::uint64_t offset) {
    throwIfFailed(writeFullyAt(fd, buffer, length, offset), BackupFault::WriteFailed);
}

void syncFile(int fd) {
    if (::fdatasync(fd) != 0)
        throw BackupError(BackupFault::WriteFailed, std::strerror(errno), errno);
}

void syncFolderOf(const std::filesystem::path& file) {
    throwIfFailed(syncDirectory(file.parent_path()), BackupFault::WriteFailed);
}

} // namespace standin::backup
