// The progress window of long work, driven through the main window against the real
// stand-in: when it shows, what it shows, and stopping a check or a verification.
#include "AppTestMain.h"
#include "ProductDemoData.h"
#include "StepThreeFixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using testsupport::StandinProcess;

namespace {

// What the progress window showed each time the test looked while it was up.
struct ProgressSeen {
    QString work;
    QStringList times;
    QList<int> percents; // the bar's value each time it was shown, in order
    bool stoppable = false;
    bool appeared() const { return !times.isEmpty(); }
};

QWidget* progressWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == u"ProgressWindow" && widget->isVisible())
            return widget;
    return nullptr;
}

// Looks at the progress window every 100 ms while it lives; with stop, clicks its stop
// button the first time it is seen.
class ProgressLook : public QObject {
public:
    explicit ProgressLook(bool stop = false) : stop_(stop) {
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start(100);
    }
    ProgressSeen seen;

private:
    void look() {
        QWidget* window = progressWindow();
        if (window == nullptr)
            return;
        seen.work = window->findChild<QLabel*>("workLabel")->toolTip();
        seen.times << window->findChild<QLabel*>("timeLabel")->text();
        auto* bar = window->findChild<QProgressBar*>("percentBar");
        if (bar->isVisible() && (seen.percents.isEmpty() || seen.percents.last() != bar->value()))
            seen.percents << bar->value();
        auto* stopButton = window->findChild<QPushButton*>("stopButton");
        seen.stoppable = stopButton->isVisible();
        if (stop_ && stopButton->isEnabled() && stopButton->isVisible()) {
            stop_ = false;
            QTest::mouseClick(stopButton, Qt::LeftButton);
        }
    }
    bool stop_;
    QTimer timer_;
};

} // namespace

class ProgressTest : public StepThreeFixture {
    Q_OBJECT

private slots:
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    // A check of a small database ends within the second: no progress window at all.
    void fastWorkShowsNothing() {
        startServer();
        configure();
        QVERIFY(choose(QStringLiteral("tvx_cy")));
        ProgressLook look;
        const auto seen = click("Button7", {ok()});
        QCOMPARE(boxTexts(seen),
                 QStringList{QStringLiteral("数据库: tvx_cy检测完成,该数据库正常")});
        QVERIFY(!look.seen.appeared());
        stopServer();
    }

    // Held back by the server, a check and a verification show the window with the time
    // elapsed (the server measures nothing while it holds them) and stop at the button: the
    // box says so, the statement log stays hidden, and the connection goes on working.
    void checkAndVerificationStopFromTheWindow_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("picksFile");
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("box");
        QTest::newRow("check") << "Button7" << false << QStringLiteral("正在检测数据库: tvx_cy")
                               << QStringLiteral("数据库: tvx_cy检测已停止");
        QTest::newRow("verification") << "Button6" << true << QStringLiteral("正在检测备份文件: %1")
                                      << QStringLiteral("备份文件: %1检测已停止");
    }
    void checkAndVerificationStopFromTheWindow() {
        QFETCH(QString, button);
        QFETCH(bool, picksFile);
        QFETCH(QString, work);
        QFETCH(QString, box);
        startServer();
        const QString file = backUp(QStringLiteral("tvx_cy"), freshFolder("stop") + "/cy");
        QVERIFY(!file.isEmpty());
        // A second server holds every long statement back for a minute; it verifies the
        // first one's file.
        StandinProcess slow({}, {}, {"--test-maintenance-delay-ms", "60000"});
        testsupport::loadProductDemoData(slow);
        closeWindow();
        openWindow();
        logInAsSa(*window, slow);
        QVERIFY(choose(QStringLiteral("tvx_cy")));

        ProgressLook look(true);
        std::vector<Answer> answers{ok()};
        if (picksFile)
            answers.insert(answers.begin(), pickFiles(file));
        const auto seen = click(button.toLatin1(), answers);
        QCOMPARE(boxTexts(seen), QStringList{QString(box).replace("%1", file)});
        QCOMPARE(look.seen.work, QString(work).replace("%1", file));
        QVERIFY(look.seen.stoppable);
        QVERIFY(look.seen.percents.isEmpty());
        QVERIFY2(look.seen.times.first().startsWith(QStringLiteral("已用时间 0:0")),
                 qPrintable(look.seen.times.first()));
        QVERIFY(!logShown());
        QVERIFY(progressWindow() == nullptr);
        QVERIFY(choose(QStringLiteral("tvx_qlv")));
        stopServer();
    }
};

APP_TEST_MAIN(ProgressTest)
#include "ProgressTest.moc"
