#include "TlsProbe.h"

#include <QTcpSocket>
#include <QtEndian>
#include <memory>
#include <openssl/ssl.h>

namespace {

constexpr char kPrelogin = 0x12;
constexpr char kEndOfMessage = 0x01;
constexpr int kHeaderSize = 8;
constexpr char kOptionVersion = 0x00;
constexpr char kOptionEncryption = 0x01;
constexpr char kOptionsEnd = char(0xFF);
constexpr char kEncryptOn = 0x01;
constexpr char kEncryptNotSupported = 0x02;

QByteArray packet(char type, const QByteArray& payload) {
    QByteArray header(kHeaderSize, '\0');
    header[0] = type;
    header[1] = kEndOfMessage;
    qToBigEndian<quint16>(quint16(kHeaderSize + payload.size()), header.data() + 2);
    header[6] = 1;
    return header + payload;
}

// PRELOGIN with VERSION and ENCRYPTION = on: each option is its token, a big-endian
// offset and length into the payload, and the table ends with 0xFF.
QByteArray preloginAskingForEncryption() {
    constexpr int tableSize = 2 * 5 + 1;
    QByteArray table;
    auto option = [&](char token, quint16 offset, quint16 length) {
        char entry[5] = {token};
        qToBigEndian(offset, entry + 1);
        qToBigEndian(length, entry + 3);
        table.append(entry, sizeof entry);
    };
    option(kOptionVersion, tableSize, 6);
    option(kOptionEncryption, tableSize + 6, 1);
    table += kOptionsEnd;
    const QByteArray version("\x0b\x00\x00\x00\x00\x00", 6);
    return packet(kPrelogin, table + version + kEncryptOn);
}

// The ENCRYPTION value of a PRELOGIN answer; empty when the answer is malformed.
std::optional<char> encryptionAnswer(const QByteArray& payload) {
    for (qsizetype i = 0; i + 5 <= payload.size() && payload[i] != kOptionsEnd; i += 5) {
        const int offset = qFromBigEndian<quint16>(payload.constData() + i + 1);
        const int length = qFromBigEndian<quint16>(payload.constData() + i + 3);
        if (payload[i] == kOptionEncryption && length >= 1 && offset < payload.size())
            return payload[offset];
    }
    return std::nullopt;
}

class ProbeConnection {
public:
    ProbeConnection(const QString& host, int port, int timeout) : timeout_(timeout) {
        socket_.connectToHost(host, quint16(port));
        connected_ = socket_.waitForConnected(timeout_);
    }
    bool connected() const { return connected_; }

    bool send(const QByteArray& bytes) {
        socket_.write(bytes);
        return socket_.waitForBytesWritten(timeout_);
    }

    // One whole message's payload, its packets joined; empty when it did not come whole.
    std::optional<QByteArray> receiveMessage() {
        QByteArray payload;
        for (;;) {
            const std::optional<QByteArray> header = receive(kHeaderSize);
            if (!header)
                return std::nullopt;
            const int length = qFromBigEndian<quint16>(header->constData() + 2);
            if (length < kHeaderSize)
                return std::nullopt;
            const std::optional<QByteArray> body = receive(length - kHeaderSize);
            if (!body)
                return std::nullopt;
            payload += *body;
            if ((*header)[1] & kEndOfMessage)
                return payload;
        }
    }

private:
    std::optional<QByteArray> receive(qint64 size) {
        QByteArray bytes;
        while (bytes.size() < size) {
            if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(timeout_))
                return std::nullopt;
            bytes += socket_.read(size - bytes.size());
        }
        return bytes;
    }

    QTcpSocket socket_;
    int timeout_;
    bool connected_ = false;
};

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

// The handshake's flights, each in one PRELOGIN message both ways.
std::optional<int> handshake(ProbeConnection& connection) {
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
            if (!connection.send(packet(kPrelogin, flight)))
                return std::nullopt;
        }
        if (result == 1)
            return SSL_version(ssl.get());
        if (SSL_get_error(ssl.get(), result) != SSL_ERROR_WANT_READ)
            return std::nullopt;
        const std::optional<QByteArray> answer = connection.receiveMessage();
        if (!answer || answer->isEmpty())
            return std::nullopt;
        BIO_write(fromServer, answer->constData(), int(answer->size()));
    }
}

} // namespace

std::optional<int> negotiatedTlsVersion(const QString& host, int port, int timeoutMilliseconds) {
    ProbeConnection connection(host, port, timeoutMilliseconds);
    if (!connection.connected() || !connection.send(preloginAskingForEncryption()))
        return std::nullopt;
    const std::optional<QByteArray> answer = connection.receiveMessage();
    if (!answer)
        return std::nullopt;
    const std::optional<char> encryption = encryptionAnswer(*answer);
    if (!encryption || *encryption == kEncryptNotSupported)
        return std::nullopt;
    return handshake(connection);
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
