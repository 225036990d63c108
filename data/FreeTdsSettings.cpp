#include "FreeTdsSettings.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

bool isComment(const QString& line) {
    return line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#');
}

// Reads one file's [global] and the server's section; whether the section was there.
bool readSections(const QString& path, const QString& server, FreeTdsServerSettings& settings) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QStringList global;
    QStringList section;
    bool found = false;
    QStringList* current = nullptr;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (isComment(line))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            current = nullptr;
            if (name.compare(u"global", Qt::CaseInsensitive) == 0)
                current = &global;
            if (name.compare(server, Qt::CaseInsensitive) == 0) {
                current = &section;
                found = true;
            }
            continue;
        }
        if (current != nullptr)
            current->append(line);
    }
    if (found)
        settings = {path, global, section};
    return found;
}

} // namespace

QStringList freeTdsSettingsFiles() {
    QStringList files;
    if (const QString chosen = qEnvironmentVariable("FREETDSCONF"); !chosen.isEmpty())
        files << chosen;
    files << QDir::homePath() + QStringLiteral("/.freetds.conf")
          << QStringLiteral("/etc/freetds/freetds.conf");
    return files;
}

FreeTdsServerSettings freeTdsSettingsFor(const QString& server) {
    FreeTdsServerSettings settings;
    if (server.isEmpty())
        return settings;
    for (const QString& path : freeTdsSettingsFiles())
        if (readSections(path, server, settings))
            break;
    return settings;
}
