#include "server/Transport.h"

#include "server/Socket.h"

#include <array>
#include <cerrno>
#include <sys/socket.h>

namespace standin::server {

namespace {
constexpr std::uint8_t tlsHandshakeRecord = 0x16;
} // namespace

bool Transport::opensWithTls() const {
    std::uint8_t first = 0;
    ssize_t n;
    do
        n = ::recv(fd_, &first, 1, MSG_PEEK);
    while (n < 0 && errno == EINTR);
    return n == 1 && first == tlsHandshakeRecord;
}

std::vector<std::uint8_t> Transport::receive() {
    std::array<std::uint8_t, 16384> buffer;
    std::vector<std::uint8_t> plain;
    // Records may have come in with the handshake's last bytes.
    if (tls_ && !tls_->decrypt(plain)) {
        failure_ = tls_->failure();
        return {};
    }
    while (plain.empty()) { // a record may come in more than one read
        const long n = readSome(fd_, buffer);
        if (n <= 0)
            return {};
        const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(n));
        if (!tls_)
            return {bytes.begin(), bytes.end()};
        tls_->feed(bytes);
        if (!tls_->decrypt(plain)) {
            failure_ = tls_->failure();
            return {};
        }
    }
    return plain;
}

bool Transport::send(std::span<const std::uint8_t> bytes) {
    if (!tls_)
        return writeAll(fd_, bytes);
    tls_->encrypt(bytes);
    return sendOutgoing();
}

bool Transport::sendOutgoing() {
    const std::vector<std::uint8_t> encrypted = tls_->takeOutgoing();
    return encrypted.empty() || writeAll(fd_, encrypted);
}

bool Transport::acceptTls(std::unique_ptr<TlsChannel> tls) {
    tls_ = std::move(tls);
    std::array<std::uint8_t, 16384> buffer;
    for (;;) {
        const TlsChannel::Progress progress = tls_->handshake();
        if (!sendOutgoing() || progress == TlsChannel::Progress::Failed)
            break;
        if (progress == TlsChannel::Progress::Done)
            return true;
        const long n = readSome(fd_, buffer);
        if (n <= 0) {
            failure_ = "the client left during the handshake";
            tls_.reset();
            return false;
        }
        tls_->feed(std::span(buffer.data(), static_cast<std::size_t>(n)));
    }
    failure_ = tls_->failure();
    tls_.reset();
    return false;
}

std::string Transport::tlsFailure() const {
    return failure_;
}

} // namespace standin::server
