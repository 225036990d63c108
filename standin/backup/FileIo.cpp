#include "backup/FileIo.h"

#include "backup/BackupError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace standin::backup {

std::size_t readAt(int fd, void* buffer, std::size_t length, std::uint64_t offset) {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw BackupError(BackupFault::ReadFailed, std::strerror(errno), errno);
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void writeAll(int fd, const void* buffer, std::size_t length) {
    const auto* in = static_cast<const char*>(buffer);
    while (length > 0) {
        ssize_t n = ::write(fd, in, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw BackupError(BackupFault::WriteFailed, std::strerror(errno), errno);
        in += n;
        length -= static_cast<std::size_t>(n);
    }
}

void syncFile(int fd) {
    if (::fdatasync(fd) != 0)
        throw BackupError(BackupFault::WriteFailed, std::strerror(errno), errno);
}

void syncFolderOf(const std::filesystem::path& file) {
    auto folder = file.parent_path();
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        throw BackupError(BackupFault::WriteFailed, std::strerror(errno), errno);
}

} // namespace standin::backup
