#include "server/Socket.h"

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
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace standin::server
