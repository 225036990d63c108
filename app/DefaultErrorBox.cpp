/*
 * Shows an unguarded failure in a modal critical box over the active window and waits until it
 * closes.
 */
#include "DefaultErrorBox.h"

#include "ErrorBoxRules.h"

#include <QApplication>
#include <QMessageBox>

void showDefaultErrorBox(const QString& failureText) {
    QMessageBox box(QMessageBox::Critical, applicationTitle(), errorBoxText(failureText),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
