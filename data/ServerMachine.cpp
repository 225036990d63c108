#include "ServerMachine.h"

#include <QRegularExpression>

namespace {

QString firstLabel(const QString& hostName) {
    return hostName.trimmed().section(u'.', 0, 0);
}

} // namespace

bool isThisMachine(const QString& serverMachineName, const QString& localHostName) {
    const QString server = firstLabel(serverMachineName);
    return !server.isEmpty() && server.compare(firstLabel(localHostName), Qt::CaseInsensitive) == 0;
}

PathStyle styleFromVersionText(const QString& versionText) {
    static const QRegularExpression onLinux(QStringLiteral("\\bon Linux\\b"));
    return onLinux.match(versionText).hasMatch() ? PathStyle::Posix : PathStyle::Windows;
}

PathStyle styleFromHostPlatform(const QString& hostPlatform) {
    return hostPlatform.trimmed().compare(QStringLiteral("Linux"), Qt::CaseInsensitive) == 0
               ? PathStyle::Posix
               : PathStyle::Windows;
}

int majorVersionOf(const QString& productVersion) {
    return productVersion.section(u'.', 0, 0).trimmed().toInt();
}
