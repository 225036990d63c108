/*
 * Prepares the application object at start: a group-box proxy style over Fusion, Qt's own texts in
 * Chinese and a bundled Song face under two family names. Each call changes global Qt state once.
 */
#include "ApplicationSetup.h"

#include "EtchedGroupBoxStyle.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QStyleFactory>
#include <QTranslator>

void useStyleWithColourableButtonText() {
    QApplication::setStyle(
        new EtchedGroupBoxStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
}

void useChineseForQtTexts() {
    // Owned by the application; if loading fails, no translator is installed.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QStringLiteral("qtbase_zh_CN"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
}

void useSongFace(const QStringList& folders) {
    for (const QString& folder : folders) {
        const int id =
            QFontDatabase::addApplicationFont(folder + QStringLiteral("/dbtool-song.ttf"));
        // A folder that lacks the file yields id -1 and no families, so the loop moves on; the
        // first folder whose font loads wins and ends the loop.
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            continue;
        QFont::insertSubstitution(QStringLiteral("宋体"), families.first());
        QFont::insertSubstitution(QStringLiteral("SimSun"), families.first());
        return;
    }
}

QStringList songFaceFolders() {
    const QString program = QApplication::applicationDirPath();
    return {program + QStringLiteral("/fonts"),
            program + QStringLiteral("/../share/torvex-dbtool/fonts")};
}
