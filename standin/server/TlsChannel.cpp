#include "server/TlsChannel.h"

#include "server/OpenSslError.h"

#include <array>
#include <openssl/ssl.h>
#include <stdexcept>

namespace standin::server {

TlsChannel::TlsChannel(SSL* ssl) : ssl_(ssl) {
    BIO* incoming = BIO_new(BIO_s_mem());
    BIO* outgoing = BIO_new(BIO_s_mem());
    if (!incoming || !outgoing) {
        BIO_free(incoming);
        BIO_free(outgoing);
        SSL_free(ssl_);
        throw std::runtime_error("cannot start TLS: out of memory");
    }
    SSL_set_bio(ssl_, incoming, outgoing);
    SSL_set_accept_state(ssl_);
}

TlsChannel::~TlsChannel() {
    SSL_free(ssl_);
}

TlsChannel::Progress TlsChannel::handshake() {
    const int result = SSL_do_handshake(ssl_);
    if (result == 1)
        return Progress::Done;
    if (SSL_get_error(ssl_, result) == SSL_ERROR_WANT_READ)
        return Progress::NeedsMore;
    failure_ = openSslErrorText();
    return Progress::Failed;
}

void TlsChannel::feed(std::span<const std::uint8_t> encrypted) {
    // A memory BIO takes all it is given.
    BIO_write(SSL_get_rbio(ssl_), encrypted.data(), static_cast<int>(encrypted.size()));
}

std::vector<std::uint8_t> TlsChannel::takeOutgoing() {
    BIO* outgoing = SSL_get_wbio(ssl_);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(BIO_pending(outgoing)));
    if (!bytes.empty())
        BIO_read(outgoing, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

bool TlsChannel::decrypt(std::vector<std::uint8_t>& plain) {
    std::array<std::uint8_t, 16384> record;
    for (;;) {
        const int n = SSL_read(ssl_, record.data(), static_cast<int>(record.size()));
        if (n > 0) {
            plain.insert(plain.end(), record.begin(), record.begin() + n);
            continue;
        }
        const int error = SSL_get_error(ssl_, n);
        if (error == SSL_ERROR_WANT_READ)
            return true;
        if (error != SSL_ERROR_ZERO_RETURN)
            failure_ = openSslErrorText();
        return false;
    }
}

void TlsChannel::encrypt(std::span<const std::uint8_t> plain) {
    // A memory BIO never pushes back: each write goes whole.
    if (!plain.empty() && SSL_write(ssl_, plain.data(), static_cast<int>(plain.size())) <= 0)
        throw std::runtime_error("TLS write failed: " + openSslErrorText());
}

std::string TlsChannel::version() const {
    return SSL_get_version(ssl_);
}

} // namespace standin::server
