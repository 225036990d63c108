#include "FileDialog.h"

#include "AppTestMain.h"
#include "ModalWidgets.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

struct Showing {
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QStringList offered; // what the dialog had selected when it opened
};

// Shows the dialog; the user types the given text into its name box and confirms, or
// cancels when the text is empty. Returns how the dialog looked when it opened.
Showing executeAndAnswer(FileDialog& dialog, const QString& typed) {
    Showing showing;
    onNextModal([&showing, typed](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        if (fileDialog == nullptr) {
            modal->close(); // so that the test fails instead of waiting for ever
            QFAIL("not a file dialog");
        }
        showing = {fileDialog->fileMode(), fileDialog->acceptMode(), fileDialog->selectedFiles()};
        if (typed.isEmpty()) {
            fileDialog->reject();
            return;
        }
        // Typing happens with the focus in the name box, which makes the dialog drop the
        // file it had selected on opening.
        fileDialog->activateWindow();
        // Not QVERIFY: a failure here must still close the dialog; the checks below fail then.
        const bool active = QTest::qWaitForWindowActive(fileDialog);
        QTest::qVerify(active, "active", "the dialog is active", __FILE__, __LINE__);
        auto* nameBox = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        nameBox->setFocus();
        nameBox->setText(typed);
        QMetaObject::invokeMethod(fileDialog, "accept"); // as the Open or Save button does
    });
    dialog.Execute();
    return showing;
}

QString quoted(const QString& name) {
    return u'"' + name + u'"';
}

} // namespace

class FileDialogTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder;

    QString fileIn(const char* name, bool create) {
        const QString path = folder.filePath(QString::fromUtf8(name));
        if (create) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
        }
        return path;
    }

private slots:
    void saveDialogKeepsTheLastConfirmedName() {
        FileDialog dialog(nullptr, FileDialog::Kind::Save);
        QCOMPARE(dialog.FileName(), QString());

        // An existing file is taken without an overwrite question.
        const QString existing = fileIn("shop backup", true);
        Showing first = executeAndAnswer(dialog, existing);
        QCOMPARE(first.acceptMode, QFileDialog::AcceptSave);
        QCOMPARE(dialog.FileName(), existing);
        QCOMPARE(dialog.Files(), QStringList{existing});

        Showing cancelled = executeAndAnswer(dialog, QString());
        QCOMPARE(cancelled.offered, QStringList{existing});
        QCOMPARE(dialog.FileName(), existing);
        QCOMPARE(dialog.Files(), QStringList());

        const QString fresh = fileIn("新备份", false);
        executeAndAnswer(dialog, fresh);
        QCOMPARE(dialog.FileName(), fresh);
        QVERIFY(!modalActionPending());
    }

    void openDialogTakesANameThatDoesNotExistHere() {
        FileDialog dialog(nullptr, FileDialog::Kind::Open);
        const QString elsewhere = fileIn("on-the-server.bak", false);
        Showing showing = executeAndAnswer(dialog, elsewhere);
        QCOMPARE(showing.acceptMode, QFileDialog::AcceptOpen);
        QCOMPARE(dialog.FileName(), elsewhere);
    }

    void multiSelectListsTheChosenFilesInOrder() {
        FileDialog dialog(nullptr, FileDialog::Kind::Open);
        QVERIFY(!dialog.allowMultiSelect());
        dialog.setAllowMultiSelect(true);
        const QString data = fileIn("shop_Data.MDF", true);
        const QString log = fileIn("shop_Log.LDF", true);

        Showing showing =
            executeAndAnswer(dialog, quoted("shop_Log.LDF") + u' ' + quoted("shop_Data.MDF"));
        QCOMPARE(showing.fileMode, QFileDialog::ExistingFiles);
        QCOMPARE(dialog.Files(), QStringList({log, data}));
        QCOMPARE(dialog.FileName(), log);

        executeAndAnswer(dialog, QString());
        QCOMPARE(dialog.Files(), QStringList());
        QCOMPARE(dialog.FileName(), log);
        QVERIFY(dialog.allowMultiSelect());
    }
};

APP_TEST_MAIN(FileDialogTest)
#include "FileDialogTest.moc"
