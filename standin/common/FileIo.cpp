#include "common/FileIo.h"

#include "common/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace standin {

int writeFully(int fd, const void* data, std::size_t length) {
    const auto* in = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::write(fd, in, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        in += n;
        length -= static_cast<std::size_t>(n);
    }
    return 0;
}

int writeFullyAt(int fd, const void* data, std::size_t length, std::uint64_t offset) {
    const auto* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd, in + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int readFullyAt(int fd, void* data, std::size_t length, std::uint64_t offset, std::size_t& got) {
    auto* out = static_cast<char*>(data);
    got = 0;
    while (got < length) {
        ssize_t n = ::pread(fd, out + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

int syncDirectory(const std::filesystem::path& directory) {
    UniqueFd fd(
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0)
        return errno;
    return 0;
}

} // namespace standin
