#include "ApplicationSetup.h"

#include <QApplication>
#include <QStyleFactory>

void useStyleWithColourableButtonText() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}
