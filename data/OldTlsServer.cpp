#include "OldTlsServer.h"

#include "InstanceBrowser.h"
#include "TlsProbe.h"

#include <QStringList>
#include <openssl/ssl.h>

namespace {

QString explanation(const ServerAddress& address, int tlsVersion) {
    return QStringLiteral("The server %1 encrypts logins only with %2, which the driver on this "
                          "machine refuses. Install the server's TLS 1.2 updates, or allow the "
                          "old protocol for this one server in freetds.conf: %3")
        .arg(address.host, tlsVersionName(tlsVersion), oldTlsSection(address));
}

// The server's own answers (a refused login, an unknown database) carry its error number;
// a failure before any answer, as a refused handshake is, carries none, or one of the
// driver's own (20000 and up: 20002 "connection failed").
bool failedBeforeLogin(const EDatabaseError& driverError) {
    return driverError.nativeError() == 0 || driverError.nativeError() >= 20000;
}

// The port the driver went to; 0 when not even the Browser knows it.
int portOf(const ServerAddress& address) {
    if (!address.needsBrowser())
        return address.connectPort();
    const std::optional<InstanceAnswer> answer =
        askBrowserForInstance(address.host, address.instance);
    return answer && answer->tcpPort ? *answer->tcpPort : 0;
}

} // namespace

QString oldTlsSection(const ServerAddress& address) {
    QStringList lines{u'[' + address.host + u']', QStringLiteral("host = ") + address.host};
    if (address.needsBrowser())
        lines << QStringLiteral("instance = ") + address.instance;
    lines << QStringLiteral("enable tls v1 = yes");
    return lines.join(u' ');
}

EOldTlsServer::EOldTlsServer(const EDatabaseError& driverError, const ServerAddress& address,
                             int tlsVersion)
    : EDatabaseError(driverError.message() + u' ' + explanation(address, tlsVersion),
                     driverError.nativeError(), driverError.sqlState()),
      address_(address), tlsVersion_(tlsVersion) {}

void explainOldTlsServer(const EDatabaseError& driverError, const ServerAddress& address) {
    if (!failedBeforeLogin(driverError))
        return;
    const int port = portOf(address);
    if (port == 0)
        return;
    const std::optional<int> version = negotiatedTlsVersion(address.host, port);
    if (version && *version < TLS1_2_VERSION)
        throw EOldTlsServer(driverError, address, *version);
}
