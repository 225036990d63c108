// The restore, the detach and the attach, driven through the window against the real
// stand-in while other clients hold sessions open in the database.
#include "AppTestMain.h"
#include "DatabaseError.h"
#include "ErrorBoxRules.h"
#include "ProcessList.h"
#include "ProductDemoData.h"
#include "StepThreeFixture.h"
#include "MaintenanceStatements.h"
#include "TADOConnectionProbe.h"

#include <QFile>
#include <QFileInfo>
#include <thread>

using testsupport::OdbcTestClient;

namespace {

const QString restoring = QStringLiteral("正在恢复数据库,请稍候");
const QString wrongSelection = QStringLiteral("选择的数据有误,请重新选择");
// Every name and path below needs the quoting rules on its way to the server.
const QString shop = QStringLiteral("tvx_门店]'甲");
const QString branch = QStringLiteral("分店]'乙");
// Names and paths with characters outside GB2312, which only Unicode literals carry.
const QString minuteShop = QStringLiteral("tvx_分钟體ß");
const QString offlineShop = QStringLiteral("tvx_脫機€");

QString quotedForDialog(const QStringList& paths) {
    QStringList quoted;
    for (const QString& path : paths)
        quoted << u'"' + path + u'"';
    return quoted.join(u' ');
}

} // namespace

class RestoreDetachAttachTest : public StepThreeFixture {
    Q_OBJECT

    QString backupOfShop;
    FilePairing shopFiles;

    QString backupOfOffline;

    // What the restore pairs: the backup's logical names with the database's files.
    FilePairing pairingOf(const QString& database, const QString& backup, int backupSet) {
        const auto logical =
            admin->query("RESTORE FILELISTONLY FROM DISK = " + nationalLiteral(backup) +
                         " WITH FILE = " + std::to_string(backupSet));
        const QStringList physical = filesOf(database);
        return {QString::fromStdString(*logical.at(0).at(0)), physical.at(0),
                QString::fromStdString(*logical.at(1).at(0)), physical.at(1)};
    }

    QString confirmRestore(const QString& database) {
        return QStringLiteral("确认要恢复数据库:") + database + QStringLiteral("吗?");
    }

    // Leaves the shop with 200 of the 300 goods its backup holds.
    void changeShopAfterTheBackup() {
        auto inside = sessionIn(shop);
        inside->exec("delete from goods where id < 100");
        QCOMPARE(goodsCount(shop), 200);
    }

private slots:
    void initTestCase() {
        startServer();
        createProductDatabase(shop, 300);
        createProductDatabase(branch, 120);
        backupOfShop = freshFolder(QStringLiteral("备份 O'Neil")) + "/shop.db";
        admin->exec("backup database [tvx_门店]]'甲] to disk = " + nationalLiteral(backupOfShop));
        const auto logical =
            admin->query("RESTORE FILELISTONLY FROM DISK = " + nationalLiteral(backupOfShop));
        const QStringList physical = filesOf(shop);
        shopFiles = {QString::fromStdString(*logical.at(0).at(0)), physical.at(0),
                     QString::fromStdString(*logical.at(1).at(0)), physical.at(1)};
        createProductDatabase(minuteShop, 200);
        createProductDatabase(offlineShop, 150);
        backupOfOffline = freshFolder(QStringLiteral("脫機 €")) + "/體.db";
        admin->exec("backup database [" + utf8(offlineShop) +
                    "] to disk = " + nationalLiteral(backupOfOffline));
    }
    void cleanupTestCase() { stopServer(); }
    void init() {
        openWindow();
        configure();
    }
    void cleanup() { closeWindow(); }

    void restoreEndsOtherSessionsAndBringsTheBackupBack() {
        changeShopAfterTheBackup();
        auto first = sessionIn(shop);
        auto second = sessionIn(shop);
        QVERIFY(choose(shop));

        const auto seen = click("Button2", {pickFiles(backupOfShop), yes(), ok()});
        QCOMPARE(boxTexts(seen), QStringList({confirmRestore(shop),
                                              QStringLiteral("数据库: ") + shop + "恢复成功！"}));
        const Seen& confirmation = seen.at(1);
        QCOMPARE(confirmation.icon, QMessageBox::NoIcon);
        QCOMPARE(confirmation.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(confirmation.title, applicationTitle());
        QCOMPARE(confirmation.observed, restoring + " (red)");
        // Qt's own texts speak Chinese like the rest of the window.
        QCOMPARE(seen.at(0).buttonTexts, QStringList({"打开(&O)", "取消"}));
        QCOMPARE(confirmation.buttonTexts, QStringList({"是(&Y)", "否(&N)"}));
        QCOMPARE(seen.at(2).buttonTexts, QStringList{"确定"});
        QCOMPARE(seen.at(2).icon, QMessageBox::Information);

        QVERIFY(connectionClosed(*first));
        QVERIFY(connectionClosed(*second));
        QVERIFY(isOnline(shop));
        QCOMPARE(goodsCount(shop), 300);
        QCOMPARE(logLines(), QStringList({takeOfflineStatement(shop),
                                          restoreStatement(shop, backupOfShop, shopFiles),
                                          bringOnlineStatement(shop)}));
        QCOMPARE(caption(), QStringLiteral("数据库配置"));
        QVERIFY(captionColour() != busyRed);
        QCOMPARE(stepThreeButtons(), QList<bool>({false, false, true, false}));
        QCOMPARE(control<QComboBox>("cbb_database")->count(), 0);
        QCOMPARE(TADOConnectionProbe::currentDatabase(DM->conn1), QStringLiteral("master"));
    }

    // Only Yes goes on: No, Esc and the close box all leave the database alone.
    void declinedRestoreSendsNothingMore_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("No") << int(Answer::Kind::No);
        QTest::newRow("Esc") << int(Answer::Kind::Escape);
        QTest::newRow("close box") << int(Answer::Kind::CloseBox);
    }
    void declinedRestoreSendsNothingMore() {
        QFETCH(int, answer);
        changeShopAfterTheBackup();
        auto held = sessionIn(shop);
        QVERIFY(choose(shop));
        const auto seen =
            click("Button2", {pickFiles(backupOfShop), Answer{Answer::Kind(answer), {}}});
        QCOMPARE(boxTexts(seen), QStringList{confirmRestore(shop)});
        QCOMPARE(logLines(), QStringList({"Memo1", databaseFilesStatement(),
                                          backupFileListStatement(backupOfShop)}));
        QVERIFY(!connectionClosed(*held));
        QVERIFY(isOnline(shop));
        QCOMPARE(goodsCount(shop), 200);
        QCOMPARE(caption(), restoring);
        QCOMPARE(captionColour(), busyRed);
        QCOMPARE(stepThreeButtons(), QList<bool>({true, true, true, true}));
        QCOMPARE(TADOConnectionProbe::currentDatabase(DM->conn1), shop);
    }

    void restoreFromAFileThatIsNotABackupFailsAndLeavesTheDatabaseOnline() {
        const QString notABackup = freshFolder("text") + "/readme.txt";
        QFile file(notABackup);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a backup\n");
        file.close();
        const int rows = goodsCount(shop);
        QVERIFY(choose(shop));

        const auto seen = click("Button2", {pickFiles(notABackup), ok(), yes(), ok(), ok()});
        QCOMPARE(boxTexts(seen),
                 QStringList({QStringLiteral("查询备份文件的数据库名失败!"), confirmRestore(shop),
                              QStringLiteral("数据库") + shop +
                                  "正在被使用！请确定已关闭其他使用该数据库的程序！",
                              QStringLiteral(" 数据恢复失败！")}));
        const QString failed =
            restoreStatement(shop, notABackup, {{}, shopFiles.physical1, {}, shopFiles.physical2});
        QCOMPARE(logLines(), QStringList({takeOfflineStatement(shop), failed, failed,
                                          bringOnlineStatement(shop)}));
        QVERIFY(isOnline(shop));
        QCOMPARE(goodsCount(shop), rows);
        QCOMPARE(caption(), QStringLiteral("数据库配置"));
        QVERIFY(captionColour() != busyRed);
    }

    // Two backups to one path within a minute leave two sets in one file: the restore and the
    // verification take the newer, and the older stays in the file.
    void restoreAndVerificationTakeTheNewestBackupOfTheMinute() {
        const QString folder = freshFolder(QStringLiteral("分钟 €"));
        QString written;
        int rowsOfTheNewer = 0;
        // When the minute turns between the two backups they go to two files: once again.
        for (int attempt = 0; attempt < 3 && written.isEmpty(); ++attempt) {
            const QString picked = folder + QStringLiteral("/體") + QString::number(attempt);
            const QString older = backUp(minuteShop, picked);
            sessionIn(minuteShop)
                ->exec("delete from goods where id % 10 = " + std::to_string(attempt));
            rowsOfTheNewer = goodsCount(minuteShop);
            const QString newer = backUp(minuteShop, picked);
            QVERIFY(!older.isEmpty() && !newer.isEmpty());
            if (newer == older)
                written = newer;
        }
        QVERIFY2(!written.isEmpty(), "the minute turned between the backups three times");
        QCOMPARE(admin->query("RESTORE HEADERONLY FROM DISK = " + nationalLiteral(written)).size(),
                 std::size_t(2));
        sessionIn(minuteShop)->exec("delete from goods");

        configure();
        QVERIFY(choose(minuteShop));
        auto seen = click("Button2", {pickFiles(written), yes(), ok()});
        QCOMPARE(boxTexts(seen),
                 QStringList({confirmRestore(minuteShop),
                              QStringLiteral("数据库: ") + minuteShop + "恢复成功！"}));
        QCOMPARE(goodsCount(minuteShop), rowsOfTheNewer);
        QCOMPARE(logLines().at(1),
                 restoreStatement(minuteShop, written, pairingOf(minuteShop, written, 2), 2));

        seen = click("Button6", {pickFiles(written), ok()});
        QCOMPARE(boxTexts(seen),
                 QStringList{QStringLiteral("备份文件: ") + written + "检测通过！"});
        QCOMPARE(logLines(), QStringList{verifyOnlyStatement(written, 2)});
        QCOMPARE(admin->query("RESTORE HEADERONLY FROM DISK = " + nationalLiteral(written)).size(),
                 std::size_t(2));
    }

    // A database another client took offline, as a restore cut off halfway leaves it, can be
    // chosen and restored, and is online afterwards with the backup's rows.
    void aDatabaseLeftOfflineIsChosenAndRestored() {
        const FilePairing files = pairingOf(offlineShop, backupOfOffline, 1);
        sessionIn(offlineShop)->exec("delete from goods where id < 50");
        admin->exec("ALTER DATABASE [" + utf8(offlineShop) +
                    "] SET OFFLINE WITH ROLLBACK IMMEDIATE");
        QVERIFY(!isOnline(offlineShop));
        QVERIFY(choose(shop)); // the boxes of step 2 show a database's edition and version
        const SeenBox seen = chooseSeeing(offlineShop);
        QCOMPARE(seen.text, QStringLiteral("数据库: ") + offlineShop +
                                QStringLiteral("已脱机,请点 恢复数据库 从备份恢复"));
        QCOMPARE(seen.icon, QMessageBox::Information);
        QCOMPARE(chosenText(), offlineShop);
        QCOMPARE(control<QLineEdit>("Edit1")->text(), QString());
        QCOMPARE(control<QLineEdit>("Edit2")->text(), QString());
        QCOMPARE(stepThreeButtons(), QList<bool>({true, true, true, true}));
        QCOMPARE(TADOConnectionProbe::currentDatabase(DM->conn1), QStringLiteral("master"));

        const auto boxes = click("Button2", {pickFiles(backupOfOffline), yes(), ok()});
        QCOMPARE(boxTexts(boxes),
                 QStringList({confirmRestore(offlineShop),
                              QStringLiteral("数据库: ") + offlineShop + "恢复成功！"}));
        QVERIFY(isOnline(offlineShop));
        QCOMPARE(goodsCount(offlineShop), 150);
        // Nothing could be in it to roll back: no statement took it offline again.
        QCOMPARE(logLines(), QStringList({restoreStatement(offlineShop, backupOfOffline, files),
                                          bringOnlineStatement(offlineShop)}));
        QCOMPARE(caption(), QStringLiteral("数据库配置"));
    }

    // A session that ended between the lookup and its kill is what the kill was for; any other
    // refusal of a kill still stops the operation.
    void aSessionGoneBeforeItsKillIsNoFailure() {
        int gone = 0;
        {
            auto leaving = sessionIn(shop);
            gone = std::stoi(leaving->scalar("select @@SPID"));
        }
        const std::string lookup =
            "select spid from sysprocesses where spid = " + std::to_string(gone);
        for (int i = 0; i < 200 && !admin->query(lookup).empty(); ++i)
            QTest::qWait(20);
        QVERIFY(admin->query(lookup).empty());
        endProcess(gone);

        OpenQuery(QStringLiteral("select @@SPID"));
        const int own = DM->Query1.Fields(0).AsVariant().toInt();
        try {
            endProcess(own);
            QFAIL("the tool's own session was killed");
        } catch (const EDatabaseError& error) {
            QCOMPARE(error.nativeError(), 6104);
        }
    }

    void restoreWithoutAFileAsksForOne() {
        QVERIFY(choose(shop));
        const auto seen = click("Button2", {cancelFiles(), ok()});
        QCOMPARE(boxTexts(seen), QStringList{QStringLiteral("请选择备份文件才能进行恢复数据")});
        QCOMPARE(caption(), QStringLiteral("数据库配置"));
        QCOMPARE(logLines(), QStringList{"Memo1"});
        QCOMPARE(TADOConnectionProbe::currentDatabase(DM->conn1), shop);
    }

    void detachEndsSessionsKeepsTheFilesAndAttachPutsThemBackUnderANewName() {
        const QStringList files = filesOf(branch);
        auto held = sessionIn(branch);
        QVERIFY(choose(branch));
        auto seen = click("Button4", {yes(), ok()});
        QCOMPARE(boxTexts(seen), QStringList({QStringLiteral("确认要分离数据库:") + branch + " 吗?",
                                              QStringLiteral("分离数据库: ") + branch + "成功"}));
        QCOMPARE(seen.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(connectionClosed(*held));
        QVERIFY(
            admin->query("select name from sysdatabases where name = " + nationalLiteral(branch))
                .empty());
        QVERIFY(QFileInfo::exists(files.at(0)) && QFileInfo::exists(files.at(1)));
        QCOMPARE(logLines(), QStringList{detachStatement(branch)});
        QCOMPARE(stepThreeButtons(), QList<bool>({false, false, true, false}));

        const QString renamed = QStringLiteral("新店]'丙");
        seen = click("Button3", {pickFiles(quotedForDialog(files)), type(renamed), ok()});
        QVERIFY(seen.at(0).multiSelect);
        const Seen& input = seen.at(1);
        QCOMPARE(input.buttonTexts, QStringList({"确定", "取消"}));
        QCOMPARE(input.title, QStringLiteral("请输入附加后的数据库名称"));
        QCOMPARE(input.text, QStringLiteral("以字母开头,不能输入特殊符号"));
        QCOMPARE(input.inputDefault, QString());
        QCOMPARE(input.inputMaxLength, 255);
        QCOMPARE(boxTexts(seen), QStringList{QStringLiteral(" 数据库: ") + renamed + "附加成功！"});
        QCOMPARE(logLines(), QStringList{attachStatement(renamed, files.at(0), files.at(1))});
        QCOMPARE(stepThreeButtons(), QList<bool>({false, false, false, false}));
        QCOMPARE(goodsCount(renamed), 120);

        // Registered as the product would, the database is listed and identified again.
        registerDatabase(renamed);
        configure();
        QVERIFY(choose(renamed));
        QCOMPARE(control<QLineEdit>("Edit1")->text(), QStringLiteral("Torvex7专业版"));
        QCOMPARE(stepThreeButtons(), QList<bool>({true, true, true, true}));
    }

    // SQL Server lists a session once per worker thread of a parallel statement: the restore
    // ends it once and goes on. A verification holds its second thread for its whole run,
    // which the server here stretches to seconds.
    void restoreEndsASessionListedPerWorkerOnce() {
        testsupport::StandinProcess slow({}, {}, {"--test-maintenance-delay-ms", "6000"});
        testsupport::loadProductDemoData(slow);
        OdbcTestClient slowAdmin(slow.odbcConnectionString());
        const QString backup = QString::fromStdString((slow.dataDir() / "qlv.db").string());
        slowAdmin.exec("backup database [tvx_qlv] to disk = " + nationalLiteral(backup));
        logInAsSa(*window, slow);
        QVERIFY(choose(QStringLiteral("tvx_qlv")));

        OdbcTestClient verifier(slow.odbcConnectionString("tvx_qlv"));
        const std::string spid = verifier.scalar("select @@SPID");
        std::thread verifying(
            [&] { verifier.run("RESTORE VERIFYONLY FROM DISK = " + nationalLiteral(backup)); });
        const std::string rows = "select count(*) from sysprocesses where spid = " + spid;
        for (int i = 0; i < 500 && slowAdmin.scalar(rows) != "2"; ++i)
            QTest::qWait(10);
        QCOMPARE(slowAdmin.scalar(rows), std::string("2"));

        const auto seen = click("Button2", {pickFiles(backup), yes(), ok()});
        verifying.join();
        QCOMPARE(boxTexts(seen), QStringList({confirmRestore(QStringLiteral("tvx_qlv")),
                                              QStringLiteral("数据库: tvx_qlv恢复成功！")}));
        QVERIFY(connectionClosed(verifier));
        QCOMPARE(caption(), QStringLiteral("数据库配置"));
    }

    void attachNeedsExactlyTwoFiles_data() {
        QTest::addColumn<int>("count"); // 0: the dialog is cancelled
        QTest::newRow("cancelled") << 0;
        QTest::newRow("one file") << 1;
        QTest::newRow("three files") << 3;
    }
    void attachNeedsExactlyTwoFiles() {
        QFETCH(int, count);
        const QStringList files = (filesOf(shop) << backupOfShop).mid(0, count);
        const Answer dialogAnswer = count == 0 ? cancelFiles() : pickFiles(quotedForDialog(files));
        const auto seen = click("Button3", {dialogAnswer, ok()});
        QVERIFY(seen.at(0).multiSelect);
        QCOMPARE(boxTexts(seen), QStringList{wrongSelection});
        QCOMPARE(logLines(), QStringList{"Memo1"});
        QCOMPARE(stepThreeButtons(), QList<bool>({false, false, true, false}));
        // Multiple selection stays on for every later showing.
        QVERIFY(click("Button3", {cancelFiles(), ok()}).at(0).multiSelect);
    }

    // The files go to the server in the dialog's order, unsorted: a log first is refused.
    void attachPassesTheFilesInTheDialogsOrder() {
        const QStringList files = filesOf(shop);
        const QStringList logFirst{files.at(1), files.at(0)};
        const auto seen =
            click("Button3", {pickFiles(quotedForDialog(logFirst)), type("copy"), ok()});
        QCOMPARE(boxTexts(seen), QStringList{QStringLiteral(" 数据库: copy附加失败！")});
        QCOMPARE(logLines(), QStringList{attachStatement("copy", files.at(1), files.at(0))});
        QCOMPARE(stepThreeButtons(), QList<bool>({false, false, false, false}));
    }

    // A cancelled input box gives the empty name, which the server refuses.
    void attachWithTheInputBoxCancelledSendsAnEmptyName() {
        const QStringList files = filesOf(shop);
        const auto seen = click("Button3", {pickFiles(quotedForDialog(files)), escape(), ok()});
        QCOMPARE(boxTexts(seen), QStringList{QStringLiteral(" 数据库: 附加失败！")});
        QCOMPARE(logLines(), QStringList{attachStatement({}, files.at(0), files.at(1))});
    }
};

APP_TEST_MAIN(RestoreDetachAttachTest)
#include "RestoreDetachAttachTest.moc"
