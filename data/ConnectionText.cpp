#include "ConnectionText.h"

#include "DatabaseError.h"
#include "FreeTdsSettings.h"
#include "ServerAddress.h"
#include "TrimText.h"

#include <QStringList>

namespace {

// The text itself is never quoted in the error: it may hold a password.
[[noreturn]] void malformed() {
    throw EDatabaseError(QStringLiteral("The connection text is malformed."));
}

// Reads a quoted value starting at text[i] (the opening quote); leaves i after it.
QString readQuotedValue(const QString& text, qsizetype& i) {
    const QChar quote = text[i++];
    QString value;
    while (i < text.size()) {
        if (text[i] != quote) {
            value += text[i++];
        } else if (i + 1 < text.size() && text[i + 1] == quote) {
            value += quote;
            i += 2;
        } else {
            ++i;
            return value;
        }
    }
    malformed();
}

// Reads the value of one pair from text[i] up to the next ";" or the end.
QString readValue(const QString& text, qsizetype& i) {
    while (i < text.size() && text[i] == u' ')
        ++i;
    if (i < text.size() && (text[i] == u'"' || text[i] == u'\'')) {
        QString value = readQuotedValue(text, i);
        while (i < text.size() && text[i] == u' ')
            ++i;
        if (i < text.size() && text[i] != u';')
            malformed();
        return value;
    }
    qsizetype end = text.indexOf(u';', i);
    if (end < 0)
        end = text.size();
    QString value = trimBlanksAndControls(text.mid(i, end - i));
    i = end;
    return value;
}

// Wraps an ODBC attribute value in braces, "}" doubled, so that any character,
// ";" and "}" included, reaches the driver as part of the value.
QString braced(const QString& value) {
    return u'{' + QString(value).replace(u'}', QStringLiteral("}}")) + u'}';
}

// The server into SERVER and PORT. A server named without port or instance is reached on
// SQL Server's default port whatever the machine's freetds.conf says: with its stock
// "tds version = auto" the driver has no default port of its own.
// A server that has a section of its own in freetds.conf is named by that section instead
// (SERVERNAME): only then does the driver read the file, and so the shop's encryption
// settings for it ("encryption = require", "ca file", "enable tls v1"). The section's
// "host" is what the driver connects to and checks the certificate against; a named
// instance is given there too ("instance = SQLEXPRESS"), as SERVERNAME leaves no room for it.
QString serverPairs(const QString& dataSource) {
    const ServerAddress address = ServerAddress::parse(dataSource);
    const QString port = QString::number(address.connectPort());
    if (freeTdsSettingsFor(address.host).found())
        return address.needsBrowser()
                   ? QStringLiteral("SERVERNAME=%1;").arg(braced(address.host))
                   : QStringLiteral("SERVERNAME=%1;PORT=%2;").arg(braced(address.host), port);
    if (address.needsBrowser())
        return QStringLiteral("SERVER=%1;").arg(braced(address.host + u'\\' + address.instance));
    return QStringLiteral("SERVER=%1;PORT=%2;").arg(braced(address.host), port);
}

// SSPI becomes the driver's trusted (Kerberos) login; otherwise a SQL Server login.
QString loginPairs(const QMap<QString, QString>& pairs) {
    const QString integrated = pairs.value(QStringLiteral("integrated security"));
    if (integrated.compare(u"SSPI", Qt::CaseInsensitive) == 0)
        return QStringLiteral("Trusted_Connection=Yes;");
    if (!integrated.isEmpty())
        throw EDatabaseError(
            QStringLiteral("Integrated Security must be SSPI, not '%1'.").arg(integrated));
    return QStringLiteral("UID=%1;PWD=%2;")
        .arg(braced(pairs.value(QStringLiteral("user id"))),
             braced(pairs.value(QStringLiteral("password"))));
}

} // namespace

QMap<QString, QString> parseConnectionText(const QString& text) {
    QMap<QString, QString> pairs;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u';') {
            ++i;
            continue;
        }
        qsizetype equals = text.indexOf(u'=', i);
        qsizetype semicolon = text.indexOf(u';', i);
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            if (trimBlanksAndControls(text.mid(i, (semicolon < 0 ? text.size() : semicolon) - i))
                    .isEmpty()) {
                i = semicolon < 0 ? text.size() : semicolon;
                continue;
            }
            malformed();
        }
        QString keyword = trimBlanksAndControls(text.mid(i, equals - i)).toLower();
        if (keyword.isEmpty())
            malformed();
        i = equals + 1;
        pairs.insert(keyword, readValue(text, i));
    }
    return pairs;
}

QString odbcConnectionString(const QString& connectionText) {
    const QMap<QString, QString> pairs = parseConnectionText(connectionText);
    const QString provider = pairs.value(QStringLiteral("provider"));
    if (provider.compare(u"SQLOLEDB.1", Qt::CaseInsensitive) != 0)
        throw EDatabaseError(
            QStringLiteral("Provider '%1' is not supported; the connection text must name "
                           "SQLOLEDB.1.")
                .arg(provider));
    QString result = QStringLiteral("DRIVER={FreeTDS};") +
                     serverPairs(pairs.value(QStringLiteral("data source"))) + loginPairs(pairs);
    const QString database = pairs.value(QStringLiteral("initial catalog"));
    if (!database.isEmpty())
        result += QStringLiteral("DATABASE=%1;").arg(braced(database));
    // Wide calls carry UTF-16; the charset keeps any narrow text the driver handles
    // (messages, names) lossless as well. No Encryption keyword: it would override
    // freetds.conf, and without one the driver asks for TLS whenever the server offers it.
    return result + QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;");
}
