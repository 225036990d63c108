#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

typedef struct ssl_st SSL;

namespace standin::server {

// One connection's TLS, the server's side, over memory buffers: the caller carries the
// encrypted bytes to and from the client, inside PRELOGIN packets during a TDS 7.x
// handshake and straight on the socket otherwise.
class TlsChannel {
public:
    explicit TlsChannel(SSL* ssl); // takes it over
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    SSL* ssl() { return ssl_; }

    enum class Progress { Done, NeedsMore, Failed };
    // Goes on with the handshake on what was fed; its answer waits in takeOutgoing().
    Progress handshake();

    // Encrypted bytes from the client.
    void feed(std::span<const std::uint8_t> encrypted);
    // Encrypted bytes for the client, taken out.
    std::vector<std::uint8_t> takeOutgoing();

    // Decrypts every whole record fed so far, appending the text. False once the client
    // closed its TLS or sent what does not decrypt.
    bool decrypt(std::vector<std::uint8_t>& plain);
    // Encrypts for the client (see takeOutgoing()).
    void encrypt(std::span<const std::uint8_t> plain);

    // Why the handshake or a record failed, for the log.
    const std::string& failure() const { return failure_; }
    // "TLSv1.2": the version agreed.
    std::string version() const;

private:
    SSL* ssl_;
    std::string failure_;
};

} // namespace standin::server
