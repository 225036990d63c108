#include "server/Socket.h"

#include "common/FileIo.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace standin::server {

long readSome(int fd, std::span<std::uint8_t> buffer) {
    for (;;) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

bool writeAll(int fd, std::span<const std::uint8_t> data) {
    // main ignores SIGPIPE: a peer that left makes this fail with EPIPE.
    return writeFully(fd, data.data(), data.size()) == 0;
}

} // namespace standin::server
