#include "PreloginChannel.h"

#include <QtEndian>

namespace {

// The packet header: type, status, big-endian length (header included), channel, packet
// number, window.
constexpr char kPrelogin = 0x12;
constexpr char kEndOfMessage = 0x01;
constexpr int kHeaderSize = 8;

// PRELOGIN options: token, big-endian offset and length into the payload; 0xFF ends the table.
constexpr char kOptionVersion = 0x00;
constexpr char kOptionEncryption = 0x01;
constexpr char kOptionsEnd = char(0xFF);
constexpr int kOptionEntrySize = 5;
constexpr char kEncryptOn = 0x01;
constexpr char kEncryptNotSupported = 0x02;

// A whole message in one packet, the first of its message.
QByteArray packet(const QByteArray& payload) {
    QByteArray header(kHeaderSize, '\0');
    header[0] = kPrelogin;
    header[1] = kEndOfMessage;
    qToBigEndian<quint16>(quint16(kHeaderSize + payload.size()), header.data() + 2);
    header[6] = 1;
    return header + payload;
}

// VERSION (a client's, 11.0) and ENCRYPTION = on.
QByteArray preloginAskingForEncryption() {
    constexpr int tableSize = 2 * kOptionEntrySize + 1;
    constexpr int versionSize = 6;
    QByteArray table;
    auto option = [&](char token, quint16 offset, quint16 length) {
        char entry[kOptionEntrySize] = {token};
        qToBigEndian(offset, entry + 1);
        qToBigEndian(length, entry + 3);
        table.append(entry, sizeof entry);
    };
    option(kOptionVersion, tableSize, versionSize);
    option(kOptionEncryption, tableSize + versionSize, 1);
    table += kOptionsEnd;
    const QByteArray version("\x0b\x00\x00\x00\x00\x00", versionSize);
    return table + version + kEncryptOn;
}

// The ENCRYPTION value of a PRELOGIN answer; empty when the answer has none in its bounds.
std::optional<char> encryptionAnswer(const QByteArray& payload) {
    for (qsizetype i = 0; i + kOptionEntrySize <= payload.size() && payload[i] != kOptionsEnd;
         i += kOptionEntrySize) {
        const int offset = qFromBigEndian<quint16>(payload.constData() + i + 1);
        const int length = qFromBigEndian<quint16>(payload.constData() + i + 3);
        if (payload[i] == kOptionEncryption && length >= 1 && offset < payload.size())
            return payload[offset];
    }
    return std::nullopt;
}

} // namespace

PreloginChannel::PreloginChannel(const QString& host, int port, int timeoutMilliseconds)
    : timeout_(timeoutMilliseconds) {
    socket_.connectToHost(host, quint16(port));
    connected_ = socket_.waitForConnected(timeout_);
}

bool PreloginChannel::askForEncryption() {
    if (!connected_ || !send(preloginAskingForEncryption()))
        return false;
    const std::optional<QByteArray> answer = receive();
    if (!answer)
        return false;
    const std::optional<char> encryption = encryptionAnswer(*answer);
    return encryption && *encryption != kEncryptNotSupported;
}

// One packet: a client's flights (its hello, key exchange and finish) are far below the
// packet size a server accepts before login.
bool PreloginChannel::send(const QByteArray& payload) {
    socket_.write(packet(payload));
    return socket_.waitForBytesWritten(timeout_);
}

// One whole message's payload, its packets joined.
std::optional<QByteArray> PreloginChannel::receive() {
    QByteArray payload;
    for (;;) {
        const std::optional<QByteArray> header = receiveBytes(kHeaderSize);
        if (!header)
            return std::nullopt;
        const int length = qFromBigEndian<quint16>(header->constData() + 2);
        if (length < kHeaderSize)
            return std::nullopt;
        const std::optional<QByteArray> body = receiveBytes(length - kHeaderSize);
        if (!body)
            return std::nullopt;
        payload += *body;
        if ((*header)[1] & kEndOfMessage)
            return payload;
    }
}

std::optional<QByteArray> PreloginChannel::receiveBytes(qint64 size) {
    QByteArray bytes;
    while (bytes.size() < size) {
        if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(timeout_))
            return std::nullopt;
        bytes += socket_.read(size - bytes.size());
    }
    return bytes;
}
