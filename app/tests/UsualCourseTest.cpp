// One window through the usual course of a shop's maintenance: configure, pick, back up,
// restore that backup over changed data, detach, attach under a new name, identify it.
#include "AppTestMain.h"
#include "StepThreeFixture.h"

#include <QLineEdit>

namespace {

const QString books = QStringLiteral("tvx_账本");

} // namespace

class UsualCourseTest : public StepThreeFixture {
    Q_OBJECT

    void configureAndChoose(const QString& database) {
        configure();
        QVERIFY(choose(database));
        QCOMPARE(control<QLineEdit>("Edit1")->text(), QStringLiteral("Torvex7专业版"));
    }

private slots:
    void initTestCase() {
        // The server it runs against, as the stand-in's options say (default: its own).
        std::vector<std::string> options;
        for (const QString& option :
             qEnvironmentVariable("USUAL_COURSE_STANDIN_OPTIONS").split(u' ', Qt::SkipEmptyParts))
            options.push_back(option.toStdString());
        startServer(options);
        createProductDatabase(books, 250);
        openWindow();
    }
    void cleanupTestCase() {
        closeWindow();
        stopServer();
    }

    void backUpRestoreDetachAttach() {
        configureAndChoose(books);
        const QString picked = freshFolder(QStringLiteral("每日备份")) + "/账本";
        auto seen = click("Button1", {pickFiles(picked), ok(), ok()});
        QCOMPARE(boxTexts(seen).last(), QStringLiteral("数据库: ") + books + "备份成功！");
        // The statement names the file written, in a literal.
        const QString written = logLines().at(0).section(u'\'', 1, 1);
        QVERIFY(written.startsWith(picked + u'_'));

        sessionIn(books)->exec("delete from goods where id >= 50");
        auto clerk = sessionIn(books);
        QCOMPARE(goodsCount(books), 50);

        configureAndChoose(books);
        seen = click("Button2", {pickFiles(written), yes(), ok()});
        QCOMPARE(boxTexts(seen).last(), QStringLiteral("数据库: ") + books + "恢复成功！");
        QCOMPARE(goodsCount(books), 250);
        QVERIFY(connectionClosed(*clerk));

        configureAndChoose(books);
        const QStringList files = filesOf(books);
        seen = click("Button4", {yes(), ok()});
        QCOMPARE(boxTexts(seen).last(), QStringLiteral("分离数据库: ") + books + "成功");

        const QString moved = QStringLiteral("tvx_账本2025");
        seen = click("Button3", {pickFiles(u'"' + files.join(QStringLiteral("\" \"")) + u'"'),
                                 type(moved), ok()});
        QCOMPARE(boxTexts(seen), QStringList{QStringLiteral(" 数据库: ") + moved + "附加成功！"});

        registerDatabase(moved);
        configureAndChoose(moved);
        QCOMPARE(goodsCount(moved), 250);
        // The reattached database checks sound.
        seen = click("Button7", {ok()});
        QCOMPARE(boxTexts(seen),
                 QStringList{QStringLiteral("数据库: ") + moved + "检测完成,该数据库正常"});
    }
};

APP_TEST_MAIN(UsualCourseTest)
#include "UsualCourseTest.moc"
