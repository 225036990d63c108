/*
 * Drives the main window's database list through Qt Test and checks what each choice leaves
 * behind: the Edit1 and Edit2 texts, the Button1 to Button4 enabled flags, whether Memo1 is
 * visible, and which database conn1 is on. A server process loaded once with the demo registry
 * serves the whole class. Each test then gets a fresh data module and main window, logged in as
 * sa. Choices are made by mouse, keys, typed prefixes or the dropped-down list. Every such action
 * goes through act, so any message box it raises is answered and recorded.
 */
#include "AppTestMain.h"
#include "Data.h"
#include "ErrorBoxRules.h"
#include "ProductDemoData.h"
#include "StepOneDriver.h"
#include "TADOConnectionProbe.h"
#include "main.h"
#include "uDBConnection.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

using testsupport::StandinProcess;

namespace {

// Text expected in the information box when the picked entry's name is blank or NULL.
const QString chooseText = QStringLiteral("请选择数据库");
const QList<bool> allEnabled = {true, true, true, true};
// Compared after a refused pick to show the handler left the flags as they were.
const QList<bool> asAtStart = {false, false, true, false};

// Positions of the demo registry's entries in the list.
enum Entry {
    qlv = 0,
    pro = 1,
    lsqlv = 2,
    lspro = 3,
    max = 4,
    cy = 5,
    paddedPro = 6,
    // Position 7 has no name here, and no test picks it.
    blankName = 8,
    nullName = 9,
    oldver = 10,
    blankCode = 11,
    caps = 12,
    norows = 13,
    unregistered = 14
};

} // namespace

class DatabaseChoiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StandinProcess> server;
    // Owned here and also published through the global DM in init. It is released after the window
    // in cleanup, the reverse of creation order.
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TFrm_main> window;

    // Looks a child up by object name under the main window. The QWidget default serves checks
    // that need only visibility or the enabled flag.
    template <typename T = QWidget> T* mainControl(const char* name) {
        return control<T>(*window, name);
    }
    QComboBox* list() { return mainControl<QComboBox>("cbb_database"); }
    QString edit1() { return mainControl<QLineEdit>("Edit1")->text(); }
    QString edit2() { return mainControl<QLineEdit>("Edit2")->text(); }
    // Enabled flags of Button1 to Button4; at start only Button3 (attach) is enabled.
    QList<bool> stepThree() {
        // The order Button1 to Button4 matches the lists in allEnabled and asAtStart.
        QList<bool> enabled;
        for (const char* name : {"Button1", "Button2", "Button3", "Button4"})
            enabled << mainControl(name)->isEnabled();
        return enabled;
    }

    // Does what the user does with the keys or the mouse, then answers the message box
    // that this brought up, if any, and returns what it showed.
    SeenBox act(const std::function<void()>& userAction) {
        SeenBox seen;
        // Armed before the action, since a modal box raised by userAction would otherwise block it
        // until answered.
        answerNextBox(seen);
        userAction();
        // Drops any poll still waiting when no box came, so it cannot answer a box from a later
        // step.
        cancelModalPolls();
        return seen;
    }

    // Picks an entry with the mouse from the dropped-down list.
    SeenBox pick(int entry) {
        return act([&] { clickListEntry(*list(), entry); });
    }

    SeenBox press(Qt::Key key) {
        return act([&] {
            // Focus goes to the list first so the key reaches it as it would from a user.
            list()->setFocus();
            QTest::keyClick(list(), key);
        });
    }

private slots:
    void initTestCase() {
        // Created once per run; every test shares this server and its demo data.
        server = std::make_unique<StandinProcess>();
        testsupport::loadProductDemoData(*server);
    }

    void init() {
        dm = std::make_unique<TDM>();
        // The global is pointed at this test's module before the window is built.
        DM = dm.get();
        window = std::make_unique<TFrm_main>();
        window->show();
        // Key and mouse events are only sent once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        logInAsSa(*window, *server);
    }

    void cleanup() {
        // Pending polls are cancelled before teardown so none answers a box raised while the
        // window closes.
        cancelModalPolls();
        window.reset();
        dm.reset();
    }

    // Each row gives a list position, the database conn1 must end on, and the texts expected in
    // Edit1 and Edit2.
    void identifiesThePickedDatabase_data() {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QString>("version");
        QTest::newRow("轻量版QLV") << int(qlv) << "tvx_qlv"
                                   << "Torvex7轻量版"
                                   << "7.2.1.0507";
        QTest::newRow("torvex7") << int(pro) << "tvx_pro"
                                 << "Torvex7专业版"
                                 << "7.3.0.1118";
        QTest::newRow("lsqlv") << int(lsqlv) << "tvx_lsqlv"
                               << "Torvex7零售轻量版"
                               << "7.1.5.0322";
        QTest::newRow("lspro7") << int(lspro) << "tvx_lspro"
                                << "Torvex7零售专业版"
                                << "7.1.5.0322";
        QTest::newRow("torvex7max") << int(max) << "tvx_max"
                                    << "Torvex7Max"
                                    << "7.5.0.0901";
        QTest::newRow("torvex7cy") << int(cy) << "tvx_cy"
                                   << "Torvex7餐饮版"
                                   << "7.4.2.0615";
        QTest::newRow("name registered with blanks") << int(paddedPro) << "tvx_pro"
                                                     << "Torvex7专业版"
                                                     << "7.3.0.1118";
        // The code is compared trimmed; both values are shown as stored otherwise.
        QTest::newRow("code with a trailing blank") << int(blankCode) << "tvx_blank"
                                                    << "Torvex7专业版"
                                                    << "7.3.0.1118 ";
        QTest::newRow("code in capitals") << int(caps) << "tvx_caps"
                                          << "TORVEX7"
                                          << "7.0.0.0001";
        // A version row not spelled exactly "DBVer" counts as the edition row, and the
        // row read last decides Edit1.
        QTest::newRow("version row spelled dbver") << int(oldver) << "tvx_oldver"
                                                   << "6.8.0.0101"
                                                   << "";
    }
    void identifiesThePickedDatabase() {
        QFETCH(int, entry);
        QFETCH(QString, database);
        QFETCH(QString, edition);
        QFETCH(QString, version);
        // Memo1 is shown first, so the last check proves identifying hides it.
        mainControl("Memo1")->show();
        QVERIFY(!pick(entry).shown);
        QCOMPARE(list()->currentIndex(), entry);
        QCOMPARE(edit1(), edition);
        QCOMPARE(edit2(), version);
        QCOMPARE(stepThree(), allEnabled);
        QVERIFY(!mainControl("Memo1")->isVisible());
        QCOMPARE(TADOConnectionProbe::currentDatabase(DM->conn1), database);
    }

    // The norows database has no settings rows. Edit1 and Edit2 keep the texts from cy, yet the
    // buttons are still enabled and conn1 still moves to tvx_norows.
    void databaseWithoutSettingsRowsKeepsTheEarlierTexts() {
        QVERIFY(!pick(cy).shown);
        QVERIFY(!pick(norows).shown);
        QCOMPARE(edit1(), QStringLiteral("Torvex7餐饮版"));
        QCOMPARE(edit2(), QStringLiteral("7.4.2.0615"));
        QCOMPARE(stepThree(), allEnabled);
        QCOMPARE(TADOConnectionProbe::currentDatabase(DM->conn1), QStringLiteral("tvx_norows"));
    }

    void emptyEntryAsksForAChoice_data() {
        QTest::addColumn<int>("entry");
        QTest::newRow("blank name") << int(blankName);
        QTest::newRow("NULL name") << int(nullName);
    }
    void emptyEntryAsksForAChoice() {
        QFETCH(int, entry);
        mainControl("Memo1")->show();
        const SeenBox seen = pick(entry);
        QCOMPARE(seen.text, chooseText);
        QCOMPARE(seen.icon, QMessageBox::Information);
        QCOMPARE(seen.title, applicationTitle());
        QVERIFY(!mainControl("Memo1")->isVisible());
        QCOMPARE(stepThree(), asAtStart);
        // A refused pick leaves conn1 on master, where the login left it.
        QCOMPARE(TADOConnectionProbe::currentDatabase(DM->conn1), QStringLiteral("master"));
    }

    void backspaceIdentifiesAgainOrAsksForAChoice() {
        // Straight after login nothing is picked, so Backspace only brings the prompt.
        QCOMPARE(press(Qt::Key_Backspace).text, chooseText);
        QCOMPARE(stepThree(), asAtStart);

        QVERIFY(!pick(max).shown);
        // Edit1 is cleared so the later check proves Backspace filled it in again, while the index
        // stays on max.
        mainControl<QLineEdit>("Edit1")->clear();
        mainControl("Memo1")->show();
        QVERIFY(!press(Qt::Key_Backspace).shown);
        QCOMPARE(list()->currentIndex(), int(max));
        QCOMPARE(edit1(), QStringLiteral("Torvex7Max"));
        QVERIFY(!mainControl("Memo1")->isVisible());
    }

    void arrowKeysAndTypedPrefixesIdentify() {
        // From no pick, the first Down lands on position 0.
        QVERIFY(!press(Qt::Key_Down).shown);
        QCOMPARE(list()->currentIndex(), int(qlv));
        QCOMPARE(edit1(), QStringLiteral("Torvex7轻量版"));
        QVERIFY(!press(Qt::Key_Down).shown);
        QCOMPARE(edit1(), QStringLiteral("Torvex7专业版"));

        // Characters typed in quick succession form one prefix...
        QVERIFY(!act([&] { QTest::keyClicks(list(), "tvx_c"); }).shown);
        QCOMPARE(list()->currentIndex(), int(cy));
        QCOMPARE(edit1(), QStringLiteral("Torvex7餐饮版"));
        // ...and after a pause of more than half a second a new one starts, searching on
        // from the picked entry.
        QTest::qWait(600);
        QVERIFY(!act([&] { QTest::keyClicks(list(), "t"); }).shown);
        // The search starts after cy at position 5, so the next match for "t" is paddedPro at 6
        // rather than qlv at 0.
        QCOMPARE(list()->currentIndex(), int(paddedPro));
        QCOMPARE(edit1(), QStringLiteral("Torvex7专业版"));
    }

    // With the list dropped down, each entry the arrow keys move to is chosen and
    // identified at once; the mouse passing over entries chooses nothing.
    void arrowKeysInTheDroppedListIdentifyEachEntryPassed() {
        QVERIFY(!pick(lsqlv).shown);
        list()->showPopup();
        QAbstractItemView* view = list()->view();
        mainControl("Memo1")->show();

        QTest::keyClick(view, Qt::Key_Down);
        // QTRY_COMPARE waits, because the index changes only once the event loop has handled the
        // key.
        QTRY_COMPARE(list()->currentIndex(), int(lspro));
        QCOMPARE(edit1(), QStringLiteral("Torvex7零售专业版"));
        QVERIFY(!mainControl("Memo1")->isVisible());
        QTest::keyClick(view, Qt::Key_Down);
        QTRY_COMPARE(list()->currentIndex(), int(max));
        QCOMPARE(edit1(), QStringLiteral("Torvex7Max"));
        QTest::keyClick(view, Qt::Key_Up);
        QTRY_COMPARE(list()->currentIndex(), int(lspro));
        QCOMPARE(edit1(), QStringLiteral("Torvex7零售专业版"));
        QCOMPARE(TADOConnectionProbe::currentDatabase(DM->conn1), QStringLiteral("tvx_lspro"));

        // The pointer rests over cy's row. After 100 ms the index must still be lspro.
        QTest::mouseMove(view->viewport(), view->visualRect(view->model()->index(cy, 0)).center());
        QTest::qWait(100);
        QCOMPARE(list()->currentIndex(), int(lspro));
        QCOMPARE(edit1(), QStringLiteral("Torvex7零售专业版"));
        list()->hidePopup();
    }

    void reloadLeavesNothingPickedAndKeepsTheStepThreeState() {
        QVERIFY(!pick(lspro).shown);
        // Opens the connection dialog and leaves it with Escape. The list is reloaded afterwards.
        QVERIFY(configure(
            *window, [](TfrmDBConnection& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }));
        // -1 means no entry is picked, even though Edit1 keeps its text.
        QCOMPARE(list()->currentIndex(), -1);
        QCOMPARE(edit1(), QStringLiteral("Torvex7零售专业版"));
        QCOMPARE(stepThree(), allEnabled);
        QCOMPARE(TADOConnectionProbe::currentDatabase(DM->conn1), QStringLiteral("master"));
    }

    void unreadableDatabaseGoesToTheErrorBox() {
        QVERIFY(!pick(qlv).shown);
        // Button1 is disabled by hand, so finding it still disabled shows the failing pick enabled
        // nothing.
        mainControl<QPushButton>("Button1")->setEnabled(false);
        const SeenBox seen = pick(unregistered);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.title, applicationTitle());
        // The error text names the database that could not be read.
        QVERIFY(seen.text.contains("tvx_2015"));
        // The handler stopped before enabling anything and wrote nothing.
        QVERIFY(!mainControl("Button1")->isEnabled());
        QCOMPARE(edit1(), QStringLiteral("Torvex7轻量版"));
    }
};

// The macro supplies main for this class. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
APP_TEST_MAIN(DatabaseChoiceTest)
#include "DatabaseChoiceTest.moc"
