// The integrity check, the backup and the verification of a backup file, driven through the
// window against the real stand-in.
#include "AppTestMain.h"
#include "ErrorBoxRules.h"
#include "ProductDemoData.h"
#include "StepOneDriver.h"
#include "StepThreeFixture.h"
#include "MaintenanceStatements.h"
#include "TADOConnectionProbe.h"

#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTimer>

using testsupport::StandinProcess;

namespace {

const QString notChosen = QStringLiteral("请先点 数据库配置 再选择要检测的数据库");
const QString checking = QStringLiteral("正在进行数据库检查,请稍候");
const QString backingUp = QStringLiteral("正在进行数据库备份,请稍候");
// A database name and a folder that need every quoting rule on their way to the server.
const QString oddDatabase = QStringLiteral("门店]'一号");
const QString damagedDatabase = QStringLiteral("tvx_damaged");

QString checkPassed(const QString& database) {
    return QStringLiteral("数据库: ") + database + QStringLiteral("检测完成,该数据库正常");
}
QString checkFailed(const QString& database) {
    return QStringLiteral("数据库: ") + database +
           QStringLiteral("检测失败,建议你手动在查询分析器里面再检测一次");
}
QString backupSucceeded(const QString& database) {
    return QStringLiteral("数据库: ") + database + QStringLiteral("备份成功！");
}
QString verifyPassed(const QString& path) {
    return QStringLiteral("备份文件: ") + path + QStringLiteral("检测通过！");
}
QString verifyFailed(const QString& path) {
    return QStringLiteral("备份文件: ") + path +
           QStringLiteral("检测失败！,建议你手动在查询分析器里面再检测一次");
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

void flipByte(const QString& path, qint64 offset) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset))
        qFatal("cannot open %s", qPrintable(path));
    char byte = 0;
    file.getChar(&byte);
    file.seek(offset);
    file.putChar(char(byte ^ 0x5a));
}

} // namespace

class CheckAndBackupTest : public StepThreeFixture {
    Q_OBJECT

    // A copy of a backup restored under a new name by the second client.
    void restoreCopy(const QString& backup, const QString& copy) {
        const std::string disk = nationalLiteral(backup);
        const auto files = admin->query("RESTORE FILELISTONLY FROM DISK = " + disk);
        const QString target =
            QString::fromStdString(server->dataDir().string()) + "/files/" + copy;
        admin->exec("RESTORE DATABASE [" + utf8(copy) + "] FROM DISK = " + disk + " WITH MOVE " +
                    nationalLiteral(QString::fromStdString(*files.at(0).at(0))) + " TO " +
                    nationalLiteral(target + ".mdf") + ", MOVE " +
                    nationalLiteral(QString::fromStdString(*files.at(1).at(0))) + " TO " +
                    nationalLiteral(target + "_log.ldf"));
    }

private slots:
    void initTestCase() {
        startServer();
        createProductDatabase(oddDatabase, 500);
        createProductDatabase(damagedDatabase, 50);
    }
    void cleanupTestCase() { stopServer(); }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void checkOfASoundDatabase() {
        configure();
        QVERIFY(choose(QStringLiteral("tvx_qlv")));
        const auto seen = click("Button7", {ok()});
        QCOMPARE(boxTexts(seen), QStringList{checkPassed("tvx_qlv")});
        QVERIFY(allInformationBoxes(seen));
        QCOMPARE(logLines(), QStringList{"dbcc checkdb(N'tvx_qlv')"});
        QVERIFY(!logShown());
        QCOMPARE(caption(), QStringLiteral("数据库配置"));
        QCOMPARE(stepThreeButtons(), QList<bool>({true, true, true, true}));
        QCOMPARE(TADOConnectionProbe::currentDatabase(DM->conn1), QStringLiteral("master"));
    }

    void checkOfADamagedDatabaseFailsAndShowsTheLog() {
        flipByte(filesOf(damagedDatabase).at(0), 4096);
        configure();
        QVERIFY(choose(damagedDatabase));
        const auto seen = click("Button7", {ok()});
        QCOMPARE(boxTexts(seen), QStringList{checkFailed(damagedDatabase)});
        QVERIFY(allInformationBoxes(seen));
        QVERIFY(logShown());
        QCOMPARE(logLines(), QStringList{"dbcc checkdb(N'tvx_damaged')"});
    }

    void checkBeforeAnyChoiceOnlyAsksForOne() {
        const auto seen = click("Button7", {ok()});
        QCOMPARE(boxTexts(seen), QStringList{notChosen});
        QCOMPARE(logLines(), QStringList{"Memo1"});
        QVERIFY(!logShown());
        QCOMPARE(DM->conn1.DefaultDatabase(), QStringLiteral("master"));
    }

    void backupChecksThenWritesTheTimeStampedFileAndResets() {
        configure();
        QVERIFY(choose(oddDatabase));
        const QString picked = freshFolder(QStringLiteral("O'Neil 备份")) + "/店铺.bak";
        const QDateTime before = QDateTime::currentDateTime();
        const auto seen = click("Button1", {pickFiles(picked), ok(), ok()});
        const QDateTime after = QDateTime::currentDateTime();

        QCOMPARE(boxTexts(seen),
                 QStringList({checkPassed(oddDatabase), backupSucceeded(oddDatabase)}));
        QVERIFY(allInformationBoxes(seen));
        QCOMPARE(seen.at(1).observed, checking + " (red)");
        QCOMPARE(seen.at(2).observed, backingUp + " (red)");

        const QString written = writtenBackup(picked, before, after);
        QVERIFY2(!written.isEmpty(), qPrintable(picked));
        QCOMPARE(logLines(), QStringList{backupStatement(oddDatabase, written)});
        QVERIFY(!logShown());
        // Back before step 2, the caption's text restored and its red kept.
        QCOMPARE(caption(), QStringLiteral("数据库配置"));
        QCOMPARE(captionColour(), busyRed);
        QCOMPARE(control<QComboBox>("cbb_database")->count(), 0);
        QCOMPARE(control<QLineEdit>("Edit1")->text(), QString());
        QCOMPARE(control<QLineEdit>("Edit2")->text(), QString());
        QCOMPARE(stepThreeButtons(), QList<bool>({false, false, true, false}));
        QCOMPARE(TADOConnectionProbe::currentDatabase(DM->conn1), QStringLiteral("master"));

        // The file is a whole backup of the database: another client verifies and restores it.
        QVERIFY(admin->run("RESTORE VERIFYONLY FROM DISK = " + nationalLiteral(written)).succeeded);
        restoreCopy(written, QStringLiteral("restored_copy"));
        QCOMPARE(goodsCount(QStringLiteral("restored_copy")), 500);
    }

    void backupToAFolderTheServerCannotWriteKeepsEverything() {
        configure();
        QVERIFY(choose(QStringLiteral("tvx_pro")));
        const QString picked = freshFolder("unwritable") + "/no such folder/shop";
        const auto seen = click("Button1", {pickFiles(picked), ok(), ok()});
        QCOMPARE(boxTexts(seen), QStringList({checkPassed("tvx_pro"),
                                              QStringLiteral("数据库: tvx_pro备份失败！")}));
        QVERIFY(allInformationBoxes(seen));
        QCOMPARE(caption(), backingUp);
        QCOMPARE(captionColour(), busyRed);
        QCOMPARE(chosenText(), QStringLiteral("tvx_pro"));
        QCOMPARE(control<QLineEdit>("Edit1")->text(), QStringLiteral("Torvex7专业版"));
        QCOMPARE(stepThreeButtons(), QList<bool>({true, true, true, true}));
        QVERIFY(!logShown());
    }

    // Making master current is not guarded: a connection the server has ended meanwhile
    // stops the check at its first step, in the default error box.
    void checkOnALostConnectionGoesToTheErrorBox() {
        configure();
        QVERIFY(choose(QStringLiteral("tvx_lspro")));
        for (const auto& row :
             admin->query("select spid from sysprocesses where dbid = db_id('tvx_lspro')"))
            admin->exec("kill " + *row.at(0));
        const auto seen = click("Button7", {ok()});
        QCOMPARE(seen.size(), std::size_t(1));
        QCOMPARE(seen.at(0).icon, QMessageBox::Critical);
        QCOMPARE(logLines(), QStringList{"Memo1"});
    }

    void cancelledDialogNeedsAPathOnceAndReusesTheKeptOneLater() {
        configure();
        QVERIFY(choose(QStringLiteral("tvx_qlv")));
        auto seen = click("Button1", {cancelFiles(), ok()});
        QCOMPARE(boxTexts(seen), QStringList{QStringLiteral("必须输入备份文件名才能进行备份!!")});
        QVERIFY(allInformationBoxes(seen));
        QCOMPARE(caption(), QStringLiteral("数据库配置"));
        QVERIFY(captionColour() != busyRed);
        QCOMPARE(logLines(), QStringList{"Memo1"});

        const QString picked = freshFolder("kept") + "/qlv";
        QCOMPARE(boxTexts(click("Button1", {pickFiles(picked), ok(), ok()})).size(), 2);
        configure();
        QVERIFY(choose(QStringLiteral("tvx_qlv")));
        const QDateTime before = QDateTime::currentDateTime();
        seen = click("Button1", {cancelFiles(), ok(), ok()});
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(seen.at(0).offered, QStringList{picked});
        QCOMPARE(boxTexts(seen), QStringList({checkPassed("tvx_qlv"), backupSucceeded("tvx_qlv")}));
        const QString written = writtenBackup(picked, before, after);
        QVERIFY(!written.isEmpty());
        QCOMPARE(logLines(), QStringList{backupStatement("tvx_qlv", written)});
    }

    // The statement log's editor shows a no-break space as a blank and a line separator as a
    // line break: the backup and the verification still reach the file picked, not another.
    void pathsTheLogWouldChangeReachTheServerAsPicked_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("no-break space") << QStringLiteral("店\u00A0一");
        QTest::newRow("line separator") << QStringLiteral("店\u2028二");
        QTest::newRow("paragraph separator") << QStringLiteral("店\u2029三");
    }
    void pathsTheLogWouldChangeReachTheServerAsPicked() {
        QFETCH(QString, name);
        const QString folder = freshFolder(QStringLiteral("as picked ") + QTest::currentDataTag());
        const QString picked = folder + u'/' + name;
        const QString written = backUp(QStringLiteral("tvx_qlv"), picked);
        QVERIFY2(!written.isEmpty(), qPrintable(picked));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(written).fileName()});
        // The log shows the statement, as its editor shows such characters.
        QString shown = backupStatement(QStringLiteral("tvx_qlv"), written);
        shown.replace(u'\u00A0', u' ').replace(u'\u2028', u'\n').replace(u'\u2029', u'\n');
        QCOMPARE(control<QPlainTextEdit>("Memo1")->toPlainText(), shown);

        const auto seen = click("Button6", {pickFiles(written), ok()});
        QCOMPARE(boxTexts(seen), QStringList{verifyPassed(written)});
    }

    void verificationOfFiles_data() {
        QTest::addColumn<QString>("content"); // how the file is made
        QTest::addColumn<bool>("passes");
        QTest::newRow("whole backup") << "backup" << true;
        QTest::newRow("backup cut in half") << "truncated" << false;
        QTest::newRow("not a backup") << "text" << false;
        QTest::newRow("missing file") << "none" << false;
    }
    void verificationOfFiles() {
        QFETCH(QString, content);
        QFETCH(bool, passes);
        const QString path = freshFolder("verify '" + content + "'") + "/文件.db";
        if (content != "none" && content != "text")
            admin->exec("backup database [tvx_qlv] to disk = " + nationalLiteral(path));
        if (content == "truncated")
            QFile::resize(path, QFileInfo(path).size() / 2);
        if (content == "text") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("账套数据\n");
        }
        configure();
        const auto seen = click("Button6", {pickFiles(path), ok()});
        QCOMPARE(boxTexts(seen), QStringList{passes ? verifyPassed(path) : verifyFailed(path)});
        QVERIFY(allInformationBoxes(seen));
        QCOMPARE(logLines(), QStringList{verifyOnlyStatement(path)});
        QCOMPARE(logShown(), !passes);
        QCOMPARE(caption(), QStringLiteral("数据库配置"));
    }

    void verificationBeforeAnyConfigurationFails() {
        const QString path = freshFolder("unconfigured") + "/x.db";
        admin->exec("backup database [tvx_qlv] to disk = " + nationalLiteral(path));
        const auto seen = click("Button6", {pickFiles(path), ok()});
        QCOMPARE(boxTexts(seen), QStringList{verifyFailed(path)});
        QVERIFY(logShown());
        QCOMPARE(logLines(), QStringList{verifyOnlyStatement(path)});

        // With no file picked the verification only asks for one.
        closeWindow();
        openWindow();
        QCOMPARE(boxTexts(click("Button6", {cancelFiles(), ok()})),
                 QStringList{QStringLiteral("请选择要检测的备份文件")});
        QCOMPARE(logLines(), QStringList{"Memo1"});
    }

    // While the server works on a long check the window repaints and shows the busy cursor,
    // and a click on another button or on the close box is dropped, not run later.
    void windowPaintsAndIgnoresInputWhileTheServerWorks() {
        StandinProcess slow({}, {}, {"--test-maintenance-delay-ms", "2000"});
        testsupport::loadProductDemoData(slow);
        logInAsSa(*window, slow);
        QVERIFY(choose(QStringLiteral("tvx_cy")));
        QSignalSpy verifyClicks(control<QPushButton>("Button6"), &QPushButton::clicked);
        PaintCounter counter(*window);
        int paintsAsked = -1;
        int paintsSeen = -1;
        bool busyCursor = false;
        // Once the wait for the server shows (the busy cursor), the user clicks elsewhere
        // and tries to close the window; a little later the window must have repainted.
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const QCursor* cursor = QApplication::overrideCursor();
            if (cursor == nullptr)
                return;
            probe.stop();
            busyCursor = cursor->shape() == Qt::WaitCursor;
            QTest::mouseClick(control<QPushButton>("Button6"), Qt::LeftButton);
            window->close();
            paintsAsked = counter.paints;
            window->update();
            QTimer::singleShot(400, [&] { paintsSeen = counter.paints; });
        });
        probe.start(20);
        const auto seen = click("Button7", {ok()});
        QCOMPARE(boxTexts(seen), QStringList{checkPassed("tvx_cy")});
        QCOMPARE(seen.size(), std::size_t(1)); // no file dialog from the dropped click
        QVERIFY(busyCursor);
        QVERIFY2(paintsSeen > paintsAsked && paintsAsked >= 0, "the window did not repaint");
        QCOMPARE(verifyClicks.count(), 0);
        QVERIFY(window->isVisible());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // Input reaches the window again afterwards.
        QCOMPARE(boxTexts(click("Button6", {cancelFiles(), ok()})),
                 QStringList{QStringLiteral("请选择要检测的备份文件")});
    }

    // The check, the backup and the verification wait for the server however long it takes:
    // the window's usual statement limit is lowered to 1 s and the server holds each of
    // them back for 2.5 s.
    void longChecksAndBackupsAreWaitedFor() {
        StandinProcess slow({}, {}, {"--test-maintenance-delay-ms", "2500"});
        testsupport::loadProductDemoData(slow);
        TADOConnectionProbe::lowerStatementTimeout(DM->conn1, 1);
        logInAsSa(*window, slow);
        QVERIFY(choose(QStringLiteral("tvx_cy")));
        const QString picked = QString::fromStdString((slow.dataDir() / "slow").string());
        auto seen = click("Button1", {pickFiles(picked), ok(), ok()});
        QCOMPARE(boxTexts(seen), QStringList({checkPassed("tvx_cy"), backupSucceeded("tvx_cy")}));
        const QString written = logLines().at(0).section(u'\'', 1, 1);
        seen = click("Button6", {pickFiles(written), ok()});
        QCOMPARE(boxTexts(seen), QStringList{verifyPassed(written)});
    }
};

APP_TEST_MAIN(CheckAndBackupTest)
#include "CheckAndBackupTest.moc"
