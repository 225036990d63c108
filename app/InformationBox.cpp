/*
 * Shows a modal information box over the active window and waits until it is closed.
 */
#include "InformationBox.h"

#include "ErrorBoxRules.h"

#include <QApplication>
#include <QMessageBox>

void showInformationBox(const QString& text) {
    QMessageBox box(QMessageBox::Information, applicationTitle(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}
