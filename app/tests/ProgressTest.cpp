// The progress window of long work, driven through the main window against the real
// stand-in: when it shows, what it shows, and stopping a check or a verification.
#include "AppTestMain.h"
#include "ProductDemoData.h"
#include "StepThreeFixture.h"

#include <QDebug>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using testsupport::StandinProcess;

namespace {

// What one progress window showed each time the test looked while it was up.
struct ProgressSeen {
    QString work;
    QStringList times;
    QList<int> percents; // the bar's value each time it was shown and had changed
    bool stoppable = false;
};

QWidget* progressWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == u"ProgressWindow" && widget->isVisible())
            return widget;
    return nullptr;
}

// Looks at the progress window every 100 ms, each window that comes up noted apart; with
// stop, clicks its stop button the first time it is seen.
class ProgressLook : public QObject {
public:
    explicit ProgressLook(bool stop = false) : stop_(stop) {
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start(100);
    }
    std::vector<ProgressSeen> windows;
    const ProgressSeen& only() const {
        if (windows.size() != 1)
            qFatal("%zu progress windows seen", windows.size());
        return windows.front();
    }

private:
    void look() {
        QWidget* window = progressWindow();
        if (window != lastWindow_ && window != nullptr)
            windows.emplace_back();
        lastWindow_ = window;
        if (window == nullptr)
            return;
        ProgressSeen& seen = windows.back();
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
    QWidget* lastWindow_ = nullptr;
    QTimer timer_;
};

// A product database of about 270 MB: 65,536 rows of 4,000 characters, registered.
void writeLargeDatabase(testsupport::OdbcTestClient& admin, const std::string& name) {
    admin.exec("create database " + name);
    admin.exec("use " + name);
    admin.exec("create table s_data (sysname nvarchar(50) NOT NULL, sysvalue nvarchar(200))");
    admin.exec("insert into s_data values (N'versionno', N'torvex7max'), (N'DBVer', N'7.3')");
    admin.exec("create table pad (id int, t nvarchar(4000))");
    admin.exec("insert into pad values (1, replicate(N'x', 4000))");
    for (int doubling = 0; doubling < 16; ++doubling)
        admin.exec("insert into pad select id + (select max(id) from pad), t from pad");
    admin.exec("use master");
    admin.exec("insert into ymzt (ztid, ztname, dbname) values (98, N'大', N'" + name + "')");
}

bool risesWithin(const QList<int>& percents) {
    for (qsizetype at = 1; at < percents.size(); ++at)
        if (percents[at] <= percents[at - 1])
            return false;
    return !percents.isEmpty() && percents.first() > 0 && percents.last() <= 100;
}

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
        QVERIFY(look.windows.empty());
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
        QCOMPARE(boxTexts(click(button.toLatin1(), answers)),
                 QStringList{QString(box).replace("%1", file)});
        const ProgressSeen& seen = look.only();
        QCOMPARE(seen.work, QString(work).replace("%1", file));
        QVERIFY(seen.stoppable);
        QVERIFY(seen.percents.isEmpty());
        QVERIFY2(seen.times.first().startsWith(QStringLiteral("已用时间 0:0")),
                 qPrintable(seen.times.first()));
        QVERIFY(!logShown());
        QVERIFY(progressWindow() == nullptr);
        QVERIFY(choose(QStringLiteral("tvx_qlv")));
        stopServer();
    }

    // On a database of a few hundred MB, whose work the server spreads over 8 s, the backup
    // and the restore show the server's percentage rising in the window, which offers no
    // stop; the check before the backup shows its own window.
    void backupAndRestoreShowTheServersPercentageRising() {
        StandinProcess paced({}, {}, {"--test-maintenance-pace-ms", "8000"});
        testsupport::loadProductDemoData(paced);
        testsupport::OdbcTestClient admin(paced.odbcConnectionString());
        writeLargeDatabase(admin, "tvx_large");
        logInAsSa(*window, paced);
        QVERIFY(choose(QStringLiteral("tvx_large")));
        const QString picked = QString::fromStdString((paced.dataDir() / "large").string());

        ProgressLook backup;
        QCOMPARE(boxTexts(click("Button1", {pickFiles(picked), ok(), ok()})).value(1),
                 QStringLiteral("数据库: tvx_large备份成功！"));
        QCOMPARE(backup.windows.size(), std::size_t(2));
        QCOMPARE(backup.windows[0].work, QStringLiteral("正在检测数据库: tvx_large"));
        const ProgressSeen& backingUp = backup.windows[1];
        QCOMPARE(backingUp.work, QStringLiteral("正在备份数据库: tvx_large"));
        QVERIFY(!backingUp.stoppable);
        QVERIFY2(backingUp.percents.size() >= 2 && risesWithin(backingUp.percents),
                 qPrintable(QDebug::toString(backingUp.percents)));

        const QString written = logLines().at(0).section(u'\'', 1, 1);
        logInAsSa(*window, paced);
        QVERIFY(choose(QStringLiteral("tvx_large")));
        ProgressLook restore;
        QCOMPARE(boxTexts(click("Button2", {pickFiles(written), yes(), ok()})).value(1),
                 QStringLiteral("数据库: tvx_large恢复成功！"));
        const ProgressSeen& restoring = restore.only();
        QCOMPARE(restoring.work, QStringLiteral("正在恢复数据库: tvx_large"));
        QVERIFY(!restoring.stoppable);
        QVERIFY2(restoring.percents.size() >= 2 && risesWithin(restoring.percents),
                 qPrintable(QDebug::toString(restoring.percents)));
        QVERIFY(progressWindow() == nullptr);
    }
};

APP_TEST_MAIN(ProgressTest)
#include "ProgressTest.moc"
