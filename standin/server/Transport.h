#pragma once

#include "common/UniqueFd.h"
#include "server/TlsChannel.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace standin::server {

// A connection's byte stream to its client: the socket in clear, or TLS over it. The
// connection reads and writes the same way whichever it is.
class Transport {
public:
    explicit Transport(int fd) : fd_(fd) {}

    // Waits for the client's first byte: a TLS handshake record opens a TDS 8.0 connection.
    bool opensWithTls() const;

    // What arrived, decrypted when encrypted; empty once the client is gone.
    std::vector<std::uint8_t> receive();
    // False when the client is gone.
    bool send(std::span<const std::uint8_t> bytes);

    // A TDS 8.0 connection: the handshake straight on the socket, then encrypted. False
    // (with the reason in the channel) when it fails.
    bool acceptTls(std::unique_ptr<TlsChannel> tls);
    // From now on through this channel, whose handshake is done.
    void encryptWith(std::unique_ptr<TlsChannel> tls) { tls_ = std::move(tls); }
    // Back to clear, after an encrypted login when the client asked for no more.
    void endEncryption() { tls_.reset(); }
    bool encrypted() const { return tls_ != nullptr; }
    // Why TLS failed, for the log.
    std::string tlsFailure() const;

private:
    bool sendOutgoing();

    int fd_;
    std::unique_ptr<TlsChannel> tls_;
    std::string failure_;
};

} // namespace standin::server
