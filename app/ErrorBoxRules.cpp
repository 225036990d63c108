#include "ErrorBoxRules.h"

#include <QCoreApplication>
#include <QFileInfo>

QString applicationTitleFor(const QString& programFilePath) {
    const QString fileName = QFileInfo(programFilePath).fileName();
    const QString name = fileName.left(fileName.indexOf(u'.'));
    if (name.isEmpty()) {
        return name;
    }
    return name.left(1) + name.mid(1).toLower();
}

QString applicationTitle() {
    return applicationTitleFor(QCoreApplication::applicationFilePath());
}

QString errorBoxText(const QString& failureText) {
    // A UTF-16 code unit above 0x7F stands for a character whose first byte, in any
    // multi-byte encoding of it, is above 0x7F too; below that, code unit and byte agree.
    if (!failureText.isEmpty() && failureText.back() > u'.') {
        return failureText + u'.';
    }
    return failureText;
}
