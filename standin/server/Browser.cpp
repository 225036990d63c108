#include "server/Browser.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>

namespace standin::server {

namespace {

// Request types: every instance (broadcast or one machine's), one instance by name. Other
// requests (the dedicated administrator connection's among them) get no answer: the
// stand-in has no such connection.
constexpr std::uint8_t kBroadcastEveryInstance = 0x02;
constexpr std::uint8_t kUnicastEveryInstance = 0x03;
constexpr std::uint8_t kUnicastOneInstance = 0x04;
constexpr std::uint8_t kServerResponse = 0x05;
constexpr std::size_t kMaxInstanceNameBytes = 32;

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string instanceText(const BrowsedInstance& instance) {
    return "ServerName;" + instance.machineName + ";InstanceName;" + instance.instanceName +
           ";IsClustered;No;Version;" + instance.version + ";tcp;" +
           std::to_string(instance.tcpPort) + ";;";
}

std::vector<std::uint8_t> response(const std::string& text) {
    std::vector<std::uint8_t> datagram(3 + text.size());
    datagram[0] = kServerResponse;
    datagram[1] = std::uint8_t(text.size() & 0xff);
    datagram[2] = std::uint8_t(text.size() >> 8);
    std::copy(text.begin(), text.end(), datagram.begin() + 3);
    return datagram;
}

// The name of a one-instance request: the bytes after the type, up to a NUL.
std::string_view requestedName(std::span<const std::uint8_t> request) {
    const auto* begin = reinterpret_cast<const char*>(request.data()) + 1;
    const std::string_view rest(begin, request.size() - 1);
    return rest.substr(0, rest.find('\0'));
}

} // namespace

std::optional<std::vector<std::uint8_t>> browserAnswer(std::span<const std::uint8_t> request,
                                                       const BrowsedInstance& instance) {
    if (request.empty())
        return std::nullopt;
    switch (request[0]) {
    case kBroadcastEveryInstance:
    case kUnicastEveryInstance:
        return response(instanceText(instance));
    case kUnicastOneInstance: {
        const std::string_view name = requestedName(request);
        if (name.empty() || name.size() > kMaxInstanceNameBytes ||
            !sameNameIgnoringCase(name, instance.instanceName))
            return std::nullopt;
        return response(instanceText(instance));
    }
    default:
        return std::nullopt;
    }
}

Browser::Browser(const std::string& address, int port, BrowsedInstance instance)
    : instance_(std::move(instance)) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    if (port < 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1)
        throw std::runtime_error("invalid browser address " + address + ":" + std::to_string(port));
    socket_ = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket_)
        throw std::runtime_error(std::string("cannot create a socket: ") + std::strerror(errno));
    if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
        throw std::runtime_error("cannot answer as the SQL Server Browser on UDP " + address + ":" +
                                 std::to_string(port) + ": " + std::strerror(errno));
    socklen_t length = sizeof where;
    ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&where), &length);
    port_ = ntohs(where.sin_port);
}

void Browser::serve() {
    std::array<std::uint8_t, 1024> request{};
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t size = ::recvfrom(socket_.get(), request.data(), request.size(), 0,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size < 0)
            return; // nothing more waiting (or a transient error: the next poll comes back)
        const auto answer = browserAnswer(std::span(request.data(), std::size_t(size)), instance_);
        if (answer)
            ::sendto(socket_.get(), answer->data(), answer->size(), 0,
                     reinterpret_cast<sockaddr*>(&from), fromLength);
    }
}

} // namespace standin::server
