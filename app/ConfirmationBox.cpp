/*
 * Asks a modal Yes/No question over the active window.
 */
#include "ConfirmationBox.h"

#include "ErrorBoxRules.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

bool confirmYesNo(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    QPushButton* yes = box.addButton(QMessageBox::Yes);
    QPushButton* no = box.addButton(QMessageBox::No);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    // After Esc or the close box, clickedButton() is the No button, so only a press of Yes gives
    // true.
    return box.clickedButton() == yes;
}
