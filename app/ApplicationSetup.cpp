#include "ApplicationSetup.h"

#include <QApplication>
#include <QStyleFactory>

void disableDisplayScaling() {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
}

void useStyleWithColourableButtonText() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}
