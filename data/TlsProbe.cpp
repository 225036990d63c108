#include "TlsProbe.h"

#include "PreloginChannel.h"

#include <memory>
#include <openssl/ssl.h>

namespace {

struct SslFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// A client that takes any version from TLS 1.0 up and any certificate: it only learns the
// version, and sends nothing the certificate would have to protect.
std::unique_ptr<SSL_CTX, SslFree> permissiveClientContext() {
    std::unique_ptr<SSL_CTX, SslFree> context(SSL_CTX_new(TLS_client_method()));
    if (!context)
        return context;
    SSL_CTX_set_security_level(context.get(), 0);
    SSL_CTX_set_min_proto_version(context.get(), TLS1_VERSION);
    SSL_CTX_set_cipher_list(context.get(), "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    return context;
}

std::optional<int> handshake(PreloginChannel& channel) {
    const auto context = permissiveClientContext();
    if (!context)
        return std::nullopt;
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(context.get()));
    BIO* fromServer = BIO_new(BIO_s_mem());
    BIO* toServer = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl.get(), fromServer, toServer);
    SSL_set_connect_state(ssl.get());
    for (;;) {
        const int result = SSL_do_handshake(ssl.get());
        if (const int pending = int(BIO_ctrl_pending(toServer)); pending > 0) {
            QByteArray flight(pending, '\0');
            BIO_read(toServer, flight.data(), pending);
            if (!channel.send(flight))
                return std::nullopt;
        }
        if (result == 1)
            return SSL_version(ssl.get());
        if (SSL_get_error(ssl.get(), result) != SSL_ERROR_WANT_READ)
            return std::nullopt;
        const std::optional<QByteArray> answer = channel.receive();
        if (!answer || answer->isEmpty())
            return std::nullopt;
        BIO_write(fromServer, answer->constData(), int(answer->size()));
    }
}

} // namespace

std::optional<int> negotiatedTlsVersion(const QString& host, int port, int timeoutMilliseconds) {
    PreloginChannel channel(host, port, timeoutMilliseconds);
    if (!channel.askForEncryption())
        return std::nullopt;
    return handshake(channel);
}

QString tlsVersionName(int version) {
    switch (version) {
    case TLS1_VERSION:
        return QStringLiteral("TLS 1.0");
    case TLS1_1_VERSION:
        return QStringLiteral("TLS 1.1");
    case TLS1_2_VERSION:
        return QStringLiteral("TLS 1.2");
    case TLS1_3_VERSION:
        return QStringLiteral("TLS 1.3");
    default:
        return QStringLiteral("TLS version 0x%1").arg(version, 4, 16, QLatin1Char('0'));
    }
}
