#include "BackupSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <functional>
#include <map>

namespace {

struct Line {
    QString path;
    int number;
    [[noreturn]] void fail(const QString& what) const {
        throw SettingsError(
            QStringLiteral("%1:%2: %3").arg(path).arg(number).arg(what).toStdString());
    }
};

int count(const Line& line, const QString& value) {
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < 0)
        line.fail(QStringLiteral("\"%1\" is not a whole number of 0 or more").arg(value));
    return number;
}

bool yesNo(const Line& line, const QString& value) {
    if (value == u"yes")
        return true;
    if (value != u"no")
        line.fail(QStringLiteral("\"%1\" is neither yes nor no").arg(value));
    return false;
}

QString encryptionLevel(const Line& line, const QString& value) {
    if (value != u"request" && value != u"require" && value != u"off")
        line.fail(QStringLiteral("encryption \"%1\" is none of request, require, off").arg(value));
    return value;
}

// Checked here: the driver's own word for an unreadable file is only "connection failed".
QString readableFile(const Line& line, const QString& value) {
    if (!QFileInfo(value).isFile() || !QFileInfo(value).isReadable())
        line.fail(QStringLiteral("ca file %1 is not a readable file").arg(value));
    return value;
}

QStringList databaseList(const QString& value) {
    if (value == u"*")
        return {};
    QStringList names;
    for (const QString& name : value.split(u','))
        if (!name.trimmed().isEmpty() && !names.contains(name.trimmed()))
            names << name.trimmed();
    return names;
}

using Setter = std::function<void(BackupSettings&, const Line&, const QString&)>;

const std::map<QString, Setter>& setters() {
    static const std::map<QString, Setter> known = {
        {"server/address",
         [](auto& s, auto&, auto& v) {
             s.address = v;
         }},
        {"server/login",
         [](auto& s, auto&, auto& v) {
             s.login = v;
         }},
        {"server/password-file",
         [](auto& s, auto&, auto& v) {
             s.passwordFile = v;
         }},
        {"server/encryption",
         [](auto& s, auto& l, auto& v) {
             s.encryption = encryptionLevel(l, v);
         }},
        {"server/ca file",
         [](auto& s, auto& l, auto& v) {
             s.caFile = readableFile(l, v);
         }},
        {"server/check certificate hostname",
         [](auto& s, auto& l, auto& v) {
             s.checkCertificateHostname = yesNo(l, v);
         }},
        {"backup/folder",
         [](auto& s, auto&, auto& v) {
             s.folder = v;
         }},
        {"backup/databases",
         [](auto& s, auto&, auto& v) {
             s.databases = databaseList(v);
         }},
        {"backup/keep-days",
         [](auto& s, auto& l, auto& v) {
             s.keepDays = count(l, v);
         }},
        {"backup/keep-count",
         [](auto& s, auto& l, auto& v) {
             s.keepCount = count(l, v);
         }},
        {"backup/restore-test",
         [](auto& s, auto& l, auto& v) {
             s.restoreTest = yesNo(l, v);
         }},
    };
    return known;
}

} // namespace

BackupSettings readBackupSettings(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw SettingsError(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    BackupSettings settings;
    QTextStream in(&file);
    QString section;
    for (int number = 1; !in.atEnd(); ++number) {
        const QString text = in.readLine().trimmed();
        const Line line{path, number};
        if (text.isEmpty() || text.startsWith(u'#') || text.startsWith(u';'))
            continue;
        if (text.startsWith(u'[') && text.endsWith(u']')) {
            section = text.mid(1, text.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = text.indexOf(u'=');
        if (equals < 0)
            line.fail(QStringLiteral("expected key = value"));
        const QString key = section + u'/' + text.left(equals).trimmed();
        const auto setter = setters().find(key);
        if (setter == setters().end())
            line.fail(QStringLiteral("unknown setting %1").arg(key));
        setter->second(settings, line, text.mid(equals + 1).trimmed());
    }
    if (settings.address.isEmpty())
        throw SettingsError(
            QStringLiteral("%1: [server] address is missing").arg(path).toStdString());
    if (settings.folder.isEmpty())
        throw SettingsError(
            QStringLiteral("%1: [backup] folder is missing").arg(path).toStdString());
    return settings;
}
