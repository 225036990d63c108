#include "ModalScript.h"

#include "ErrorBoxRules.h"
#include "ModalPoll.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>

namespace {

// Marks a widget as met, so that a box whose address a later box reuses is not confused
// with it.
const char* const answeredMark = "answeredByModalScript";

// The push buttons of a box or dialog from left to right, as the user reads them.
QStringList buttonTextsOf(QWidget& modal) {
    QList<QPushButton*> buttons = modal.findChildren<QPushButton*>();
    buttons.removeIf([](QPushButton* button) { return !button->isVisible(); });
    std::sort(buttons.begin(), buttons.end(), [&modal](QPushButton* a, QPushButton* b) {
        return a->mapTo(&modal, QPoint()).x() < b->mapTo(&modal, QPoint()).x();
    });
    QStringList texts;
    for (QPushButton* button : buttons)
        texts << button->text();
    return texts;
}

Seen describe(QWidget& modal) {
    Seen seen;
    seen.buttonTexts = buttonTextsOf(modal);
    seen.widget = QString::fromLatin1(modal.metaObject()->className());
    seen.title = modal.windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(&modal)) {
        seen.offered = dialog->selectedFiles();
        seen.saving = dialog->acceptMode() == QFileDialog::AcceptSave;
        seen.multiSelect =
            dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"))->selectionMode() ==
            QAbstractItemView::ExtendedSelection;
    } else if (auto* input = qobject_cast<QInputDialog*>(&modal)) {
        seen.text = input->labelText();
        seen.inputDefault = input->textValue();
        seen.inputMaxLength = input->findChild<QLineEdit*>()->maxLength();
    }
    return seen;
}

bool clickBoxButton(QWidget& modal, QMessageBox::StandardButton which) {
    auto* box = qobject_cast<QMessageBox*>(&modal);
    if (box == nullptr || box->button(which) == nullptr)
        return false;
    box->button(which)->click();
    return true;
}

bool typeIntoFileDialog(QWidget& modal, const QString& typed) {
    auto* dialog = qobject_cast<QFileDialog*>(&modal);
    if (dialog == nullptr)
        return false;
    // Typing with the focus in the name box drops what the dialog had selected on opening;
    // the box has the focus only once the dialog is the active window.
    dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog))
        return false;
    auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    nameBox->setFocus();
    nameBox->setText(typed);
    QMetaObject::invokeMethod(dialog, "accept"); // as the Open or Save button does
    return true;
}

bool cancelFileDialog(QWidget& modal) {
    auto* dialog = qobject_cast<QFileDialog*>(&modal);
    if (dialog == nullptr)
        return false;
    dialog->reject();
    return true;
}

bool typeIntoInputBox(QWidget& modal, const QString& text) {
    auto* input = qobject_cast<QInputDialog*>(&modal);
    if (input == nullptr)
        return false;
    auto* edit = input->findChild<QLineEdit*>();
    edit->setFocus();
    edit->selectAll();
    // Typed key by key, so that the box's length limit applies as it does to a user. The
    // keys carry their text, since Chinese characters have no key codes of their own.
    for (QChar character : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
    QTest::keyClick(edit, Qt::Key_Return);
    return true;
}

bool act(QWidget& modal, const Answer& answer) {
    switch (answer.kind) {
    case Answer::Kind::Ok:
        return clickBoxButton(modal, QMessageBox::Ok);
    case Answer::Kind::Yes:
        return clickBoxButton(modal, QMessageBox::Yes);
    case Answer::Kind::No:
        return clickBoxButton(modal, QMessageBox::No);
    case Answer::Kind::Escape:
        QTest::keyClick(&modal, Qt::Key_Escape);
        return true;
    case Answer::Kind::CloseBox:
        modal.close();
        return true;
    case Answer::Kind::PickFiles:
        return typeIntoFileDialog(modal, answer.text);
    case Answer::Kind::CancelFiles:
        return cancelFileDialog(modal);
    case Answer::Kind::Type:
        return typeIntoInputBox(modal, answer.text);
    }
    return false;
}

// Closes a widget the script has no fitting answer for.
void dismiss(QWidget& modal) {
    if (auto* dialog = qobject_cast<QDialog*>(&modal))
        dialog->reject();
    else
        modal.close();
}

} // namespace

ModalScript::ModalScript(std::vector<Answer> answers, std::function<QString()> observe)
    : answers_(std::move(answers)), observe_(std::move(observe)) {}

std::vector<Seen> ModalScript::run(const std::function<void()>& userAction) {
    // Never done: every widget that comes up while the user action runs is answered.
    QTimer* poll = startModalPoll([this](QWidget* modal) {
        if (!modal->property(answeredMark).toBool()) {
            modal->setProperty(answeredMark, true);
            answer(*modal);
        }
        return false;
    });
    userAction();
    stopModalPoll(poll);
    return seen_;
}

void ModalScript::answer(QWidget& modal) {
    seen_.push_back(describe(modal));
    if (observe_)
        seen_.back().observed = observe_();
    if (next_ == answers_.size()) {
        seen_.back().widget += QStringLiteral(" (unanswered)");
        dismiss(modal);
        return;
    }
    if (!act(modal, answers_[next_++])) {
        seen_.back().widget += QStringLiteral(" (answer did not fit)");
        dismiss(modal);
    }
}

Seen onlyOne(const std::vector<Seen>& seen) {
    if (seen.size() == 1)
        return seen.front();
    Seen wrong;
    wrong.widget = QString::number(seen.size()) + QStringLiteral(" widgets came up");
    return wrong;
}

QStringList boxTexts(const std::vector<Seen>& seen) {
    QStringList texts;
    for (const Seen& one : seen)
        if (one.widget.startsWith(QStringLiteral("QMessageBox")))
            texts << one.text;
    return texts;
}

bool allInformationBoxes(const std::vector<Seen>& seen) {
    for (const Seen& one : seen)
        if (one.widget.startsWith(QStringLiteral("QMessageBox")) &&
            (one.icon != QMessageBox::Information || one.buttons != QMessageBox::Ok ||
             one.title != applicationTitle()))
            return false;
    return true;
}
