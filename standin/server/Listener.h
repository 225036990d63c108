#pragma once

#include "server/Socket.h"

#include <string>

namespace standin::server {

// A listening TCP socket. Port 0 lets the system pick a free port.
class Listener {
public:
    // Throws std::runtime_error with a one-line reason (address unusable, port taken).
    Listener(const std::string& address, int port);

    int fd() const { return socket_.get(); }
    int port() const { return port_; }
    const std::string& address() const { return address_; }
    // The next connection, with Nagle's delay off; an invalid fd when accept failed.
    UniqueFd accept();
    void close() { socket_ = UniqueFd(); }

private:
    UniqueFd socket_;
    std::string address_;
    int port_ = 0;
};

} // namespace standin::server
