#include "ApplicationSetup.h"

#include "EtchedGroupBoxStyle.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QStyleFactory>
#include <QTranslator>

void useStyleWithColourableButtonText() {
    QApplication::setStyle(
        new EtchedGroupBoxStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
}

void useChineseForQtTexts() {
    auto* translator = new QTranslator(qApp);
    if (translator->load(QStringLiteral("qtbase_zh_CN"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
}
