/*
 * Asks for one line of text in a modal input dialog over the active window.
 */
#include "InputBox.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>

namespace {

constexpr int kMaxInputLength = 255;

} // namespace

QString inputBox(const QString& caption, const QString& prompt, const QString& defaultText) {
    QInputDialog box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setInputMode(QInputDialog::TextInput);
    box.setTextValue(defaultText);
    // QInputDialog has no length limit of its own, so its line edit is found and capped.
    box.findChild<QLineEdit*>()->setMaxLength(kMaxInputLength);
    if (box.exec() != QDialog::Accepted)
        return defaultText;
    return box.textValue();
}
