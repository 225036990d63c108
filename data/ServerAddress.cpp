#include "ServerAddress.h"

#include "DatabaseError.h"
#include "TrimText.h"

namespace {

bool isThisMachine(const QString& host) {
    return host.isEmpty() || host == u"." || host.compare(u"(local)", Qt::CaseInsensitive) == 0 ||
           host.compare(u"localhost", Qt::CaseInsensitive) == 0;
}

int parsePort(const QString& text) {
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < 1 || number > 65535)
        throw EDatabaseError(QStringLiteral("The port in Data Source is not valid: %1").arg(text));
    return number;
}

} // namespace

ServerAddress ServerAddress::parse(const QString& dataSource) {
    ServerAddress address;
    address.host = trimBlanksAndControls(dataSource);
    if (qsizetype comma = address.host.lastIndexOf(u','); comma >= 0) {
        address.port = parsePort(trimBlanksAndControls(address.host.mid(comma + 1)));
        address.host = trimBlanksAndControls(address.host.left(comma));
    }
    if (qsizetype slash = address.host.indexOf(u'\\'); slash >= 0) {
        address.instance = address.host.mid(slash + 1);
        address.host = address.host.left(slash);
    }
    if (isThisMachine(address.host))
        address.host = QStringLiteral("127.0.0.1");
    return address;
}

int ServerAddress::connectPort() const {
    if (port != 0)
        return port;
    return needsBrowser() ? 0 : kDefaultPort;
}
