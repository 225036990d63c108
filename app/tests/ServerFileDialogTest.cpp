// The dialog over a server's folders, given the folders of a server that cannot run here
// (a Windows machine with drives and shares) as well as of a Linux one.
#include "ServerFileDialog.h"

#include "AppTestMain.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QToolButton>

namespace {

// A server's machine as a table of folders; a folder not in the table cannot be read.
class FakeServerFiles : public ServerFileSystem {
public:
    FakeServerFiles(PathStyle style, QString backupFolder, QStringList drives)
        : drives_(std::move(drives)) {
        machine_.name = QStringLiteral("SHOP-SERVER");
        machine_.style = style;
        machine_.majorVersion = 15;
        machine_.backupFolder = std::move(backupFolder);
    }

    void add(const QString& folder, QList<FolderEntry> entries) { folders_[folder] = entries; }

    const ServerMachine& machine() const override { return machine_; }
    QStringList drives() override { return drives_; }
    FolderListing list(const QString& folder) override {
        asked << folder;
        if (!folders_.contains(folder))
            return {{},
                    QStringLiteral("The operating system returned the error '5(Access is "
                                   "denied.)' while attempting 'FindFirstFile' on '%1'.")
                        .arg(folder)};
        return {folders_[folder], {}};
    }

    QStringList asked;

private:
    ServerMachine machine_;
    QStringList drives_;
    QMap<QString, QList<FolderEntry>> folders_;
};

FakeServerFiles windowsServer() {
    FakeServerFiles server(PathStyle::Windows, QStringLiteral("D:\\bak"),
                           {QStringLiteral("C:\\"), QStringLiteral("D:\\")});
    server.add(QStringLiteral("D:\\bak"), {{QStringLiteral("2024"), true},
                                           {QStringLiteral("shop_20240503_1407.db"), false},
                                           {QStringLiteral("shop_Data.MDF"), false},
                                           {QStringLiteral("shop_Log.LDF"), false}});
    server.add(QStringLiteral("D:\\bak\\2024"), {{QStringLiteral("old.db"), false}});
    server.add(QStringLiteral("D:\\"), {{QStringLiteral("bak"), true}});
    server.add(QStringLiteral("C:\\"), {});
    return server;
}

QListWidget* entryList(ServerFileDialog& dialog) {
    return dialog.findChild<QListWidget*>(QStringLiteral("listView"));
}
QLineEdit* nameBox(ServerFileDialog& dialog) {
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

QStringList shownNames(ServerFileDialog& dialog) {
    QStringList names;
    for (int row = 0; row < entryList(dialog)->count(); ++row)
        names << entryList(dialog)->item(row)->text();
    return names;
}

// Types into the name box and confirms with Enter, as a user does.
void typeAndEnter(ServerFileDialog& dialog, const QString& typed) {
    nameBox(dialog)->setFocus();
    nameBox(dialog)->setText(typed);
    QTest::keyClick(nameBox(dialog), Qt::Key_Return);
}

// Opens the dialog as FileDialog does, at the last confirmed name, and shows it.
void open(ServerFileDialog& dialog, const QString& lastName) {
    dialog.startAt(lastName);
    dialog.show();
}

void pick(ServerFileDialog& dialog, const QStringList& names) {
    entryList(dialog)->setFocus();
    entryList(dialog)->clearSelection();
    for (const QString& name : names)
        entryList(dialog)->findItems(name, Qt::MatchExactly).first()->setSelected(true);
}

} // namespace

class ServerFileDialogTest : public QObject {
    Q_OBJECT

private slots:
    // The path the dialog opens at, split from the last confirmed name, and what a name
    // typed there and confirmed becomes.
    void pathStyles_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("lastName");
        QTest::addColumn<QString>("openedFolder");
        QTest::addColumn<QString>("nameShown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("files");

        QTest::newRow("drive letter") << true << "D:\\bak\\shop"
                                      << "D:\\bak"
                                      << "shop"
                                      << "shop2" << QStringList{"D:\\bak\\shop2"};
        QTest::newRow("drive root") << true << "C:\\shop.bak"
                                    << "C:\\"
                                    << "shop.bak"
                                    << "x" << QStringList{"C:\\x"};
        QTest::newRow("trailing separator") << true << "D:\\bak\\"
                                            << "D:\\bak"
                                            << ""
                                            << "a" << QStringList{"D:\\bak\\a"};
        QTest::newRow("doubled separator") << true << "D:\\bak\\\\shop"
                                           << "D:\\bak"
                                           << "shop"
                                           << "b" << QStringList{"D:\\bak\\b"};
        QTest::newRow("forward slashes typed stay")
            << true << ""
            << "D:\\bak"
            << ""
            << "E:/dumps/shop" << QStringList{"E:/dumps/shop"};
        QTest::newRow("relative subfolder") << true << ""
                                            << "D:\\bak"
                                            << ""
                                            << "2025\\shop" << QStringList{"D:\\bak\\2025\\shop"};
        QTest::newRow("UNC share") << true << "\\\\nas\\backups\\shop"
                                   << "\\\\nas\\backups\\"
                                   << "shop"
                                   << "new" << QStringList{"\\\\nas\\backups\\new"};
        QTest::newRow("UNC typed whole")
            << true << ""
            << "D:\\bak"
            << ""
            << "\\\\nas\\share\\x y.bak" << QStringList{"\\\\nas\\share\\x y.bak"};
        QTest::newRow("quote, bracket, blanks and Chinese")
            << true << "D:\\备份 2024\\店's [1]].bak"
            << "D:\\备份 2024"
            << "店's [1]].bak"
            << "老 店'] 账.bak" << QStringList{"D:\\备份 2024\\老 店'] 账.bak"};
        QTest::newRow("several quoted, one of them full")
            << true << ""
            << "D:\\bak"
            << ""
            << "\"a b.mdf\" \"C:\\x\\店]_log.ldf\""
            << QStringList{"D:\\bak\\a b.mdf", "C:\\x\\店]_log.ldf"};
        QTest::newRow("POSIX") << false << "/var/opt/mssql/backup/shop"
                               << "/var/opt/mssql/backup"
                               << "shop"
                               << "shop's copy" << QStringList{"/var/opt/mssql/backup/shop's copy"};
        QTest::newRow("POSIX root") << false << "/shop"
                                    << "/"
                                    << "shop"
                                    << "a" << QStringList{"/a"};
        QTest::newRow("POSIX trailing separator") << false << "/var/opt/"
                                                  << "/var/opt"
                                                  << ""
                                                  << "a" << QStringList{"/var/opt/a"};
        QTest::newRow("POSIX backslash is part of a name")
            << false << ""
            << "/var/opt/mssql/data"
            << ""
            << "a\\b" << QStringList{"/var/opt/mssql/data/a\\b"};
        QTest::newRow("POSIX Chinese, quote and bracket")
            << false << "/srv/备份/店'] 1.bak"
            << "/srv/备份"
            << "店'] 1.bak"
            << "/srv/新 店/x" << QStringList{"/srv/新 店/x"};
    }

    void pathStyles() {
        QFETCH(bool, windows);
        QFETCH(QString, lastName);
        QFETCH(QString, openedFolder);
        QFETCH(QString, nameShown);
        QFETCH(QString, typed);
        QFETCH(QStringList, files);

        FakeServerFiles server(windows ? PathStyle::Windows : PathStyle::Posix,
                               windows ? QStringLiteral("D:\\bak")
                                       : QStringLiteral("/var/opt/mssql/data"),
                               {windows ? QStringLiteral("C:\\") : QStringLiteral("/")});
        ServerFileDialog dialog(nullptr, server, FileDialog::Kind::Save, true);
        open(dialog, lastName);
        QCOMPARE(dialog.folder(), openedFolder);
        QCOMPARE(server.asked.value(0), openedFolder);
        QCOMPARE(nameBox(dialog)->text(), nameShown);

        typeAndEnter(dialog, typed);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.chosenFiles(), files);
    }

    void opensAtTheBackupFolderWithTheNameBoxFocused() {
        FakeServerFiles server = windowsServer();
        ServerFileDialog dialog(nullptr, server, FileDialog::Kind::Open, false);
        open(dialog, QString());
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), nameBox(dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("打开"));
        QCOMPARE(dialog.folder(), QStringLiteral("D:\\bak"));
        QCOMPARE(shownNames(dialog),
                 QStringList({"2024", "shop_20240503_1407.db", "shop_Data.MDF", "shop_Log.LDF"}));
        QVERIFY(!dialog.findChild<QLabel*>(QStringLiteral("failureLabel"))->isVisible());
    }

    void filesPickedFromTheListAreJoinedWithTheFolder() {
        FakeServerFiles server = windowsServer();
        ServerFileDialog dialog(nullptr, server, FileDialog::Kind::Open, true);
        open(dialog, QString());
        pick(dialog, {"shop_Log.LDF", "shop_Data.MDF", "2024"});
        // The folder picked along is left out, as in the standard dialog.
        QCOMPARE(nameBox(dialog)->text(), QStringLiteral("\"shop_Data.MDF\" \"shop_Log.LDF\""));
        dialog.accept();
        QCOMPARE(dialog.chosenFiles(),
                 QStringList({"D:\\bak\\shop_Data.MDF", "D:\\bak\\shop_Log.LDF"}));
    }

    void aFolderNamedOrDoubleClickedIsOpened() {
        FakeServerFiles server = windowsServer();
        ServerFileDialog dialog(nullptr, server, FileDialog::Kind::Save, false);
        open(dialog, QStringLiteral("D:\\bak\\shop"));

        typeAndEnter(dialog, QStringLiteral("2024"));
        QCOMPARE(dialog.folder(), QStringLiteral("D:\\bak\\2024"));
        QVERIFY(nameBox(dialog)->text().isEmpty());
        QVERIFY(dialog.isVisible());

        typeAndEnter(dialog, QStringLiteral("D:\\"));
        QCOMPARE(dialog.folder(), QStringLiteral("D:\\"));
        // Windows names agree in any letter case.
        typeAndEnter(dialog, QStringLiteral("BAK"));
        QCOMPARE(dialog.folder(), QStringLiteral("D:\\BAK"));

        typeAndEnter(dialog, QStringLiteral("D:\\bak"));
        QListWidgetItem* folder = entryList(dialog)->findItems("2024", Qt::MatchExactly).first();
        emit entryList(dialog)->itemDoubleClicked(folder);
        QCOMPARE(dialog.folder(), QStringLiteral("D:\\bak\\2024"));
        QCOMPARE(shownNames(dialog), QStringList{"old.db"});
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.chosenFiles().isEmpty());
    }

    void upwardsEndsAtTheDrives() {
        FakeServerFiles server = windowsServer();
        ServerFileDialog dialog(nullptr, server, FileDialog::Kind::Save, false);
        open(dialog, QString());
        auto* up = dialog.findChild<QToolButton*>(QStringLiteral("toParentButton"));
        up->click();
        QCOMPARE(dialog.folder(), QStringLiteral("D:\\"));
        QCOMPARE(shownNames(dialog), QStringList{"bak"});
        up->click();
        QCOMPARE(dialog.folder(), QString());
        QCOMPARE(shownNames(dialog), QStringList({"C:\\", "D:\\"}));
        QVERIFY(!up->isEnabled());
        QListWidgetItem* drive = entryList(dialog)->findItems("C:\\", Qt::MatchExactly).first();
        emit entryList(dialog)->itemDoubleClicked(drive);
        QCOMPARE(dialog.folder(), QStringLiteral("C:\\"));
    }

    void anUnreadableFolderShowsEmptyWithTheReasonAndTakesATypedName() {
        FakeServerFiles server = windowsServer();
        ServerFileDialog dialog(nullptr, server, FileDialog::Kind::Save, false);
        open(dialog, QStringLiteral("E:\\secret\\shop"));
        auto* failure = dialog.findChild<QLabel*>(QStringLiteral("failureLabel"));
        QVERIFY(failure->isVisible());
        QVERIFY(failure->text().contains(QStringLiteral("Access is denied")));
        QVERIFY(shownNames(dialog).isEmpty());

        typeAndEnter(dialog, QStringLiteral("shop2"));
        QCOMPARE(dialog.chosenFiles(), QStringList{"E:\\secret\\shop2"});
    }

    void cancelChoosesNothing() {
        FakeServerFiles server = windowsServer();
        ServerFileDialog dialog(nullptr, server, FileDialog::Kind::Save, false);
        open(dialog, QStringLiteral("D:\\bak\\shop"));
        QTest::keyClick(nameBox(dialog), Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.chosenFiles().isEmpty());
    }
};

APP_TEST_MAIN(ServerFileDialogTest)
#include "ServerFileDialogTest.moc"
