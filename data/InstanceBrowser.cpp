#include "InstanceBrowser.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

// Request and response types of the resolution protocol.
constexpr char kUnicastInstanceRequest = 0x04;
constexpr char kServerResponse = 0x05;
// An instance name is at most 32 bytes; the Browser ignores a longer request.
constexpr qsizetype kMaxInstanceNameBytes = 32;
// The request goes out again when no answer came, as UDP may lose either packet.
constexpr int kAttempts = 3;

std::optional<QHostAddress> resolve(const QString& host) {
    if (QHostAddress literal; literal.setAddress(host))
        return literal;
    const QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress& address : info.addresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    if (!info.addresses().isEmpty())
        return info.addresses().first();
    return std::nullopt;
}

// The text of a response datagram: type, little-endian length, then that many bytes.
std::optional<QByteArray> responseText(const QByteArray& datagram) {
    if (datagram.size() < 3 || datagram[0] != kServerResponse)
        return std::nullopt;
    const int length = quint8(datagram[1]) | quint8(datagram[2]) << 8;
    if (datagram.size() - 3 < length)
        return std::nullopt;
    return datagram.mid(3, length);
}

} // namespace

std::optional<InstanceAnswer> parseInstanceAnswer(const QByteArray& answer) {
    const QList<QByteArray> fields = answer.split(';');
    InstanceAnswer parsed;
    bool named = false;
    // Key and value alternate; an empty key (the ";;") ends the instance.
    for (qsizetype i = 0; i + 1 < fields.size() && !fields[i].isEmpty(); i += 2) {
        const QByteArray& key = fields[i];
        const QString value = QString::fromLocal8Bit(fields[i + 1]);
        if (key.compare("ServerName", Qt::CaseInsensitive) == 0) {
            parsed.serverName = value;
        } else if (key.compare("InstanceName", Qt::CaseInsensitive) == 0) {
            parsed.instanceName = value;
            named = true;
        } else if (key.compare("Version", Qt::CaseInsensitive) == 0) {
            parsed.version = value;
        } else if (key.compare("tcp", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int port = value.toInt(&ok);
            if (ok && port > 0 && port <= 65535)
                parsed.tcpPort = port;
        }
    }
    if (!named)
        return std::nullopt;
    return parsed;
}

std::optional<InstanceAnswer> askBrowserForInstance(const QString& host, const QString& instance,
                                                    int browserPort, int timeoutMilliseconds) {
    const QByteArray name = instance.toLocal8Bit();
    const std::optional<QHostAddress> address = resolve(host);
    if (name.isEmpty() || name.size() > kMaxInstanceNameBytes || !address)
        return std::nullopt;
    const QByteArray request = kUnicastInstanceRequest + name + '\0';
    QUdpSocket socket;
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (socket.writeDatagram(request, *address, quint16(browserPort)) != request.size())
            return std::nullopt;
        const qint64 attemptEnd = timeoutMilliseconds * (attempt + 1) / kAttempts;
        while (clock.elapsed() < attemptEnd &&
               socket.waitForReadyRead(int(attemptEnd - clock.elapsed()))) {
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = socket.receiveDatagram();
                if (datagram.senderAddress().isEqual(*address, QHostAddress::TolerantConversion))
                    if (const auto text = responseText(datagram.data()))
                        if (auto answer = parseInstanceAnswer(*text))
                            return answer;
            }
        }
    }
    return std::nullopt;
}
