#include "FileDialog.h"

#include "AppTestMain.h"
#include "ModalPoll.h"
#include "ModalScript.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Shows the dialog; the user types the given text into its name box and confirms, or
// cancels when the text is empty. Returns how the dialog looked when it opened.
Seen executeAndAnswer(FileDialog& dialog, const QString& typed) {
    ModalScript script({typed.isEmpty() ? cancelFiles() : pickFiles(typed)});
    return onlyOne(script.run([&dialog] { dialog.Execute(); }));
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
        Seen first = executeAndAnswer(dialog, existing);
        QCOMPARE(first.widget, QStringLiteral("QFileDialog"));
        QVERIFY(first.saving);
        QCOMPARE(dialog.FileName(), existing);
        QCOMPARE(dialog.Files(), QStringList{existing});

        Seen cancelled = executeAndAnswer(dialog, QString());
        QCOMPARE(cancelled.offered, QStringList{existing});
        QCOMPARE(dialog.FileName(), existing);
        QCOMPARE(dialog.Files(), QStringList());

        const QString fresh = fileIn("新备份", false);
        executeAndAnswer(dialog, fresh);
        QCOMPARE(dialog.FileName(), fresh);
        QVERIFY(!modalPollsPending());
    }

    void openDialogTakesANameThatDoesNotExistHere() {
        FileDialog dialog(nullptr, FileDialog::Kind::Open);
        const QString elsewhere = fileIn("on-the-server.bak", false);
        Seen showing = executeAndAnswer(dialog, elsewhere);
        QCOMPARE(showing.widget, QStringLiteral("QFileDialog"));
        QVERIFY(!showing.saving);
        QCOMPARE(dialog.FileName(), elsewhere);
    }

    void multiSelectListsTheChosenFilesInOrder() {
        FileDialog dialog(nullptr, FileDialog::Kind::Open);
        QVERIFY(!dialog.allowMultiSelect());
        dialog.setAllowMultiSelect(true);
        const QString data = fileIn("shop_Data.MDF", true);
        const QString log = fileIn("shop_Log.LDF", true);

        Seen showing =
            executeAndAnswer(dialog, quoted("shop_Log.LDF") + u' ' + quoted("shop_Data.MDF"));
        QVERIFY(showing.multiSelect);
        QCOMPARE(dialog.Files(), QStringList({log, data}));
        QCOMPARE(dialog.FileName(), log);

        executeAndAnswer(dialog, QString());
        QCOMPARE(dialog.Files(), QStringList());
        QCOMPARE(dialog.FileName(), log);
        QVERIFY(dialog.allowMultiSelect());

        // Names the server is to see need not exist here, for the attach as for a later
        // restore.
        const QString newData = fileIn("新店_Data.MDF", false);
        const QString newLog = fileIn("新店_Log.LDF", false);
        executeAndAnswer(dialog, quoted(newData) + u' ' + quoted(newLog));
        QCOMPARE(dialog.Files(), QStringList({newData, newLog}));
        const QString backup = fileIn("shop.bak", false);
        executeAndAnswer(dialog, backup);
        QCOMPARE(dialog.FileName(), backup);
    }
};

APP_TEST_MAIN(FileDialogTest)
#include "FileDialogTest.moc"
