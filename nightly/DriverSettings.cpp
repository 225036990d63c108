#include "DriverSettings.h"

#include "FreeTdsSettings.h"
#include "ServerAddress.h"

#include <QFile>

namespace {

bool setsKey(const QStringList& lines, const QString& key) {
    for (const QString& line : lines)
        if (line.section(u'=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString indented(const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += u'\t' + line + u'\n';
    return text;
}

} // namespace

QString driverSettingsText(const BackupSettings& settings) {
    const ServerAddress address = ServerAddress::parse(settings.address);
    const FreeTdsServerSettings machine = freeTdsSettingsFor(address.host);
    QStringList section = machine.serverLines;
    if (!setsKey(section, QStringLiteral("host")))
        section << QStringLiteral("host = ") + address.host;
    if (address.needsBrowser() && !setsKey(section, QStringLiteral("instance")))
        section << QStringLiteral("instance = ") + address.instance;
    section << QStringLiteral("encryption = ") + settings.encryption;
    if (!settings.caFile.isEmpty())
        section << QStringLiteral("ca file = ") + settings.caFile;
    if (settings.checkCertificateHostname)
        section << QStringLiteral("check certificate hostname = ") +
                       QLatin1String(*settings.checkCertificateHostname ? "yes" : "no");
    return QStringLiteral("[global]\n") + indented(machine.globalLines) + u'[' + address.host +
           QStringLiteral("]\n") + indented(section);
}

DriverSettings::DriverSettings(const BackupSettings& settings) {
    QFile out(file());
    if (!folder_.isValid() || !out.open(QIODevice::WriteOnly | QIODevice::Text) ||
        out.write(driverSettingsText(settings).toUtf8()) < 0)
        throw SettingsError("cannot write the driver's settings in " +
                            folder_.path().toStdString());
    out.close();
    previous_ = qgetenv("FREETDSCONF");
    qputenv("FREETDSCONF", QFile::encodeName(file()));
}

DriverSettings::~DriverSettings() {
    if (previous_.isEmpty())
        qunsetenv("FREETDSCONF");
    else
        qputenv("FREETDSCONF", previous_);
}

QString DriverSettings::file() const {
    return folder_.filePath(QStringLiteral("freetds.conf"));
}
