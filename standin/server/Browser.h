#pragma once

#include "server/Socket.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace standin::server {

// What the Browser tells of the one instance it serves.
struct BrowsedInstance {
    std::string machineName;
    std::string instanceName;
    std::string version;
    int tcpPort = 0;
};

// The answer to one request datagram of the SQL Server Resolution Protocol, or none: the
// Browser stays silent for an instance it does not have and for what it does not
// understand, as SQL Server's Browser does.
std::optional<std::vector<std::uint8_t>> browserAnswer(std::span<const std::uint8_t> request,
                                                       const BrowsedInstance& instance);

// The SQL Server Browser of a named instance: a UDP socket on which clients ask, by the
// instance's name, for its TCP port.
class Browser {
public:
    // Throws std::runtime_error with a one-line reason (address unusable, port taken).
    // Port 0 lets the system pick a free port.
    Browser(const std::string& address, int port, BrowsedInstance instance);

    int fd() const { return socket_.get(); }
    int port() const { return port_; }
    // Answers every request waiting on the socket; never blocks.
    void serve();

private:
    UniqueFd socket_;
    int port_ = 0;
    BrowsedInstance instance_;
};

} // namespace standin::server
