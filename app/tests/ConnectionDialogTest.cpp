#include "AppTestMain.h"
#include "Data.h"
#include "OdbcTestClient.h"
#include "ProductDemoData.h"
#include "StepOneDriver.h"
#include "TADOConnectionProbe.h"
#include "main.h"
#include "uDBConnection.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <memory>

using testsupport::StandinProcess;

namespace {

const QString failedText = QStringLiteral("连接失败，请检查服务器，用户名，密码是否正确！");
const QString succeededText = QStringLiteral("恭喜您，连接成功！");
const QString oldTlsText =
    QStringLiteral("连接失败，服务器只支持旧的 TLS 1.0 加密协议，本机拒绝使用！");

// The registry rows of the demo data as the list shows them: trimmed, duplicates kept,
// blank and NULL names as empty entries, in the server's order.
const QStringList demoList = {"tvx_qlv",    "tvx_pro",   "tvx_lsqlv", "tvx_lspro",  "tvx_max",
                              "tvx_cy",     "tvx_pro",   "tvx_pro",   "",           "",
                              "tvx_oldver", "tvx_blank", "tvx_caps",  "tvx_norows", "tvx_2015"};

QStringList entries(QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// A freetds.conf of the test's own, named by FREETDSCONF while it lives, with a section for
// the stand-in's address.
class FreeTdsSection {
public:
    explicit FreeTdsSection(const QString& lines) { write(lines); }
    ~FreeTdsSection() { qunsetenv("FREETDSCONF"); }
    FreeTdsSection(const FreeTdsSection&) = delete;
    FreeTdsSection& operator=(const FreeTdsSection&) = delete;

    void write(const QString& lines) {
        QFile file(folder_.filePath("freetds.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(("[127.0.0.1]\n" + lines).toUtf8()) < 0)
            qFatal("cannot write %s", qPrintable(file.fileName()));
        file.close();
        qputenv("FREETDSCONF", QFile::encodeName(file.fileName()));
    }

private:
    QTemporaryDir folder_;
};

QString sqlServerText(const QString& password, const QString& user, const QString& server) {
    return "Provider=SQLOLEDB.1;Password=" + password +
           ";Persist Security Info=False;User ID=" + user +
           ";Initial Catalog=master;Data Source=" + server;
}

} // namespace

class ConnectionDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StandinProcess> server;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TFrm_main> window;

    template <typename T = QWidget> T* mainControl(const char* name) {
        return control<T>(*window, name);
    }
    QComboBox* list() { return mainControl<QComboBox>("cbb_database"); }

private slots:
    // Every control of the dialog as laid out, read from a fresh dialog.
    void controlsStartAsLaidOut_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QRect>("geometry");
        auto row = [](const char* name, const char* kind, const char* text, bool enabled,
                      QRect geometry) {
            QTest::newRow(name) << QString::fromLatin1(kind) << QString::fromUtf8(text) << enabled
                                << geometry;
        };
        row("Image1", "QLabel", "", true, {8, 8, 37, 37});
        row("lblServerList", "QLabel", "SQL SERVER服务器名称(&S)", true, {49, 20, 138, 12});
        row("cbServerList", "QComboBox", "127.0.0.1", true, {172, 16, 143, 20});
        row("Bevel1", "QFrame", "", true, {5, 57, 332, 2});
        row("Label2", "QLabel", "连接使用", true, {16, 68, 48, 12});
        row("rdoWindows", "QRadioButton", "Windows 身份验证(&W)", true, {32, 88, 145, 17});
        row("rdoSQLServer", "QRadioButton", "SQL Server 身份验证(&Q)", true, {32, 112, 153, 17});
        row("lblLogin", "QLabel", "用户名(&L)", false, {64, 142, 54, 12});
        row("edtLoginUser", "QLineEdit", "sa", false, {125, 138, 196, 20});
        row("lblPassword", "QLabel", "密  码(&P)", false, {64, 168, 54, 12});
        row("edtPassword", "QLineEdit", "", false, {125, 164, 196, 20});
        row("Bevel2", "QFrame", "", true, {5, 188, 332, 2});
        row("btnTestConnect", "QPushButton", "测试连接", true, {166, 200, 75, 25});
        row("btnCancel", "QPushButton", "取消", true, {248, 200, 75, 25});
    }
    void controlsStartAsLaidOut() {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(QRect, geometry);
        TfrmDBConnection dialog;
        QCOMPARE(dialog.size(), QSize(343, 240));
        QWidget* widget = control<QWidget>(dialog, QTest::currentDataTag());
        QCOMPARE(widget->parentWidget(), &dialog);
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
        QString shown;
        if (auto* label = qobject_cast<QLabel*>(widget))
            shown = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            shown = button->text();
        else if (auto* box = qobject_cast<QComboBox*>(widget))
            shown = box->currentText();
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            shown = edit->text();
        QCOMPARE(shown, text);
        QCOMPARE(widget->isEnabled(), enabled);
        QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(widget->font().pixelSize(), 12);
    }

    void initTestCase() {
        server = std::make_unique<StandinProcess>();
        testsupport::loadProductDemoData(*server);
    }

    void init() {
        dm = std::make_unique<TDM>();
        DM = dm.get();
        window = std::make_unique<TFrm_main>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup() {
        cancelModalPolls();
        window.reset();
        dm.reset();
    }

    void sqlServerLoginLoadsTheList() {
        SeenBox seen;
        QVERIFY(configure(*window, [&](TfrmDBConnection& dialog) {
            testSqlServerLogin(dialog, "  " + dataSourceOf(*server) + " ", " sa ",
                               " " + QString::fromStdString(server->saPassword()) + "  ", seen);
        }));
        QCOMPARE(seen.title, QStringLiteral("提示"));
        QCOMPARE(seen.text, succeededText);
        QCOMPARE(seen.icon, QMessageBox::Information);

        // Blanks around every value are gone; a value without ";" or quotes is as typed.
        QCOMPARE(DM->ConnStr, sqlServerText(QString::fromStdString(server->saPassword()), "sa",
                                            dataSourceOf(*server)));
        QVERIFY(DM->conn1.Connected());
        QCOMPARE(TADOConnectionProbe::currentDatabase(DM->conn1), QStringLiteral("master"));
        QCOMPARE(entries(list()), demoList);
        QCOMPARE(list()->currentIndex(), -1);
        QCOMPARE(list()->currentText(), QString());
        QVERIFY(mainControl("grp_db")->isEnabled());
        QVERIFY(!mainControl("Button1")->isEnabled());
    }

    void failedTestLeavesTheEarlierListAndNoConnection() {
        logInAsSa(*window, *server);
        list()->setCurrentIndex(1);
        SeenBox seen;
        QVERIFY(configure(*window, [&](TfrmDBConnection& dialog) {
            testSqlServerLogin(dialog, dataSourceOf(*server), "sa", "wrong;password", seen);
            // The dialog stays open with every entry as the user left it.
            QVERIFY(dialog.isVisible());
            QVERIFY(control<QRadioButton>(dialog, "rdoSQLServer")->isChecked());
            QCOMPARE(control<QLineEdit>(dialog, "edtPassword")->text(),
                     QStringLiteral("wrong;password"));
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }));
        QCOMPARE(seen.title, QStringLiteral("提示"));
        QCOMPARE(seen.text, failedText);
        QCOMPARE(seen.icon, QMessageBox::Warning);
        QVERIFY(!DM->conn1.Connected());
        QCOMPARE(DM->ConnStr, sqlServerText("\"wrong;password\"", "sa", dataSourceOf(*server)));
        QCOMPARE(entries(list()), demoList);
        QCOMPARE(list()->currentText(), QStringLiteral("tvx_pro"));
        QVERIFY(mainControl("grp_db")->isEnabled());

        // Picking a name now connects on demand with the failed text: the default error
        // box, and the step-3 buttons stay as they were.
        SeenBox error;
        answerNextBox(error);
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_Down);
        QCOMPARE(error.icon, QMessageBox::Critical);
        QVERIFY(!mainControl("Button1")->isEnabled());
    }

    void successAfterAFailedTestClosesTheDialog() {
        SeenBox failed;
        SeenBox succeeded;
        QVERIFY(configure(*window, [&](TfrmDBConnection& dialog) {
            testSqlServerLogin(dialog, dataSourceOf(*server), "sa", "wrong", failed);
            retype(control<QLineEdit>(dialog, "edtPassword"),
                   QString::fromStdString(server->saPassword()));
            answerNextBox(succeeded);
            QTest::mouseClick(control<QPushButton>(dialog, "btnTestConnect"), Qt::LeftButton);
        }));
        QCOMPARE(failed.text, failedText);
        QCOMPARE(succeeded.text, succeededText);
        QVERIFY(DM->conn1.Connected());
        QCOMPARE(list()->count(), int(demoList.size()));
    }

    // A server that encrypts logins only with TLS 1.0, and a driver told to refuse it as
    // newer FreeTDS builds do by default: the box names the cause and the statement log
    // gives the way out; the line it gives lets the login through. A wrong password against
    // the same server is no TLS matter and keeps the generic box.
    void anOldTlsServerIsNamedAndTheWayOutWorks() {
        StandinProcess old({}, {}, {"--tls-versions", "1.0"});
        const QString password = QString::fromStdString(old.saPassword());
        FreeTdsSection freeTds("host = 127.0.0.1\nenable tls v1 = no\n");
        SeenBox refused;
        SeenBox wrongPassword;
        SeenBox succeeded;
        QVERIFY(configure(*window, [&](TfrmDBConnection& dialog) {
            testSqlServerLogin(dialog, dataSourceOf(old), "sa", password, refused);
            QVERIFY(dialog.isVisible());
            freeTds.write("host = 127.0.0.1\nenable tls v1 = yes\n");
            testSqlServerLogin(dialog, dataSourceOf(old), "sa", "wrong", wrongPassword);
            testSqlServerLogin(dialog, dataSourceOf(old), "sa", password, succeeded);
        }));
        QCOMPARE(refused.text, oldTlsText);
        QCOMPARE(refused.icon, QMessageBox::Warning);
        QCOMPARE(wrongPassword.text, failedText);
        QCOMPARE(succeeded.text, succeededText);
        QVERIFY(DM->conn1.Connected());

        // One line of advice, from the refused attempt alone.
        const QStringList log =
            mainControl<QPlainTextEdit>("Memo1")->toPlainText().split(u'\n').mid(1);
        QCOMPARE(log.size(), 1);
        QVERIFY2(log[0].startsWith(QStringLiteral("服务器 127.0.0.1 只支持 TLS 1.0 加密协议")),
                 qPrintable(log[0]));
        QVERIFY2(log[0].contains(QStringLiteral("TLS 1.2 更新")), qPrintable(log[0]));
        QVERIFY2(
            log[0].endsWith(QStringLiteral("[127.0.0.1] host = 127.0.0.1 enable tls v1 = yes")),
            qPrintable(log[0]));
        QVERIFY(mainControl("Memo1")->isVisible());
    }

    void windowsModeComposesSaWithoutPassword() {
        SeenBox seen;
        QVERIFY(configure(*window, [&](TfrmDBConnection& dialog) {
            auto* user = control<QLineEdit>(dialog, "edtLoginUser");
            auto* password = control<QLineEdit>(dialog, "edtPassword");
            // An access key clicks its radio button after the button's short animation.
            QTest::keyClick(&dialog, Qt::Key_Q, Qt::AltModifier);
            QTRY_VERIFY(user->isEnabled() && password->isEnabled());
            QCOMPARE(user->palette().color(QPalette::Base), QColor(Qt::white));
            retype(user, "admin");
            retype(password, "secret");
            QTest::keyClick(&dialog, Qt::Key_W, Qt::AltModifier);
            QTRY_VERIFY(control<QRadioButton>(dialog, "rdoWindows")->isChecked());
            // Back in Windows mode the boxes are disabled in the button-face colour and
            // keep what was typed.
            QVERIFY(!user->isEnabled() && !password->isEnabled());
            QCOMPARE(user->palette().color(QPalette::Base),
                     dialog.palette().color(QPalette::Button));
            QCOMPARE(user->text(), QStringLiteral("admin"));
            retype(control<QComboBox>(dialog, "cbServerList"), " " + dataSourceOf(*server));
            answerNextBox(seen);
            QTest::keyClick(control<QComboBox>(dialog, "cbServerList"), Qt::Key_Return);
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }));
        QCOMPARE(DM->ConnStr, "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security "
                              "Info=False;User ID=sa;Initial Catalog=master;Data Source=" +
                                  dataSourceOf(*server));
        // The stand-in knows no Windows logins.
        QCOMPARE(seen.text, failedText);
        QVERIFY(!DM->conn1.Connected());
        QVERIFY(!mainControl("grp_db")->isEnabled());
    }

    void closingWithoutATestKeepsTheConnectionAndReloads_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("cancel button") << "btnCancel";
        QTest::newRow("Enter on the cancel button") << "Enter on btnCancel";
        QTest::newRow("close box") << "close box";
    }
    void closingWithoutATestKeepsTheConnectionAndReloads() {
        QFETCH(QString, how);
        logInAsSa(*window, *server);
        const QString connStr = DM->ConnStr;
        list()->setCurrentIndex(5);
        mainControl<QLineEdit>("Edit1")->setText("Torvex7餐饮版");
        mainControl("Memo1")->show();
        testsupport::OdbcTestClient(server->odbcConnectionString())
            .exec("INSERT INTO ymzt (ztid, dbname) VALUES (99, N'tvx_new')");

        QVERIFY(configure(*window, [&](TfrmDBConnection& dialog) {
            // A server that is never tried: nothing listens on port 1.
            retype(control<QComboBox>(dialog, "cbServerList"), "127.0.0.1,1");
            if (how == "Esc") {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            } else if (how == "btnCancel") {
                QTest::mouseClick(control<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
            } else if (how == "Enter on btnCancel") {
                control<QPushButton>(dialog, "btnCancel")->setFocus();
                QTest::keyClick(control<QPushButton>(dialog, "btnCancel"), Qt::Key_Return);
            } else {
                dialog.close();
            }
        }));
        testsupport::OdbcTestClient(server->odbcConnectionString())
            .exec("DELETE FROM ymzt WHERE ztid = 99");

        QVERIFY(DM->conn1.Connected());
        QCOMPARE(DM->ConnStr, connStr);
        QCOMPARE(entries(list()), demoList + QStringList{"tvx_new"});
        QCOMPARE(list()->currentIndex(), -1);
        // Reloading is not a choice of the user's: nothing was identified or hidden.
        QCOMPARE(mainControl<QLineEdit>("Edit1")->text(), QStringLiteral("Torvex7餐饮版"));
        QVERIFY(mainControl("Memo1")->isVisible());
    }

    void passwordWithSemicolonAndQuotesLogsInForReal() {
        logInAsSa(*window, *server);
        list()->setCurrentIndex(4);
        // A second server whose master has no registry table: its query fails silently.
        StandinProcess quotedServer({}, "Sa;pw\"x'1");
        SeenBox seen;
        QVERIFY(configure(*window, [&](TfrmDBConnection& dialog) {
            testSqlServerLogin(dialog, dataSourceOf(quotedServer), "sa", " Sa;pw\"x'1 ", seen);
        }));
        QCOMPARE(seen.text, succeededText);
        QCOMPARE(DM->ConnStr, sqlServerText("\"Sa;pw\"\"x'1\"", "sa", dataSourceOf(quotedServer)));
        QVERIFY(DM->conn1.Connected());
        QCOMPARE(entries(list()), demoList);
        QCOMPARE(list()->currentText(), QStringLiteral("tvx_max"));
        QVERIFY(mainControl("grp_db")->isEnabled());
    }

    // Only blanks and control characters are trimmed: a full-width blank at the end of a
    // password is part of it.
    void passwordEndingInAFullWidthBlankLogsInForReal() {
        const QString password = QStringLiteral("Sa-口令2024\u3000");
        StandinProcess fullWidthServer({}, password.toStdString());
        SeenBox seen;
        QVERIFY(configure(*window, [&](TfrmDBConnection& dialog) {
            testSqlServerLogin(dialog, dataSourceOf(fullWidthServer), "sa", password, seen);
        }));
        QCOMPARE(seen.text, succeededText);
        QCOMPARE(DM->ConnStr, sqlServerText(password, "sa", dataSourceOf(fullWidthServer)));
        QVERIFY(DM->conn1.Connected());
    }

    void eachOpeningStartsFromTheDefaults() {
        for (int opening = 0; opening < 2; ++opening) {
            QVERIFY(configure(*window, [&](TfrmDBConnection& dialog) {
                auto* serverBox = control<QComboBox>(dialog, "cbServerList");
                QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(serverBox));
                QCOMPARE(serverBox->currentText(), QStringLiteral("127.0.0.1"));
                QCOMPARE(serverBox->count(), 0);
                QVERIFY(control<QRadioButton>(dialog, "rdoWindows")->isChecked());
                QCOMPARE(control<QLineEdit>(dialog, "edtLoginUser")->text(), QStringLiteral("sa"));
                QVERIFY(!control<QLineEdit>(dialog, "edtLoginUser")->isEnabled());
                QCOMPARE(control<QLineEdit>(dialog, "edtPassword")->text(), QString());
                QVERIFY(!control<QLineEdit>(dialog, "edtPassword")->isEnabled());
                retype(serverBox, "other");
                QTest::keyClick(&dialog, Qt::Key_Q, Qt::AltModifier);
                QTRY_VERIFY(control<QRadioButton>(dialog, "rdoSQLServer")->isChecked());
                retype(control<QLineEdit>(dialog, "edtLoginUser"), "admin");
                retype(control<QLineEdit>(dialog, "edtPassword"), "secret");
                QTest::keyClick(&dialog, Qt::Key_Escape);
            }));
        }
        QCOMPARE(DM->ConnStr, QString());
        QVERIFY(!mainControl("grp_db")->isEnabled());
    }

    void keyboardOfTheDialog() {
        QVERIFY(configure(*window, [&](TfrmDBConnection& dialog) {
            const auto focusName = [] {
                return QApplication::focusWidget()->objectName();
            };
            const auto tabChain = [&] {
                QStringList chain{focusName()};
                for (int i = 0; i < 6; ++i) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                    chain << focusName();
                }
                return chain;
            };
            // Only the selected radio button is a tab stop; disabled boxes are skipped.
            QCOMPARE(tabChain(),
                     QStringList({"cbServerList", "rdoWindows", "btnTestConnect", "btnCancel",
                                  "cbServerList", "rdoWindows", "btnTestConnect"}));
            control<QRadioButton>(dialog, "rdoWindows")->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QVERIFY(control<QRadioButton>(dialog, "rdoSQLServer")->isChecked());
            QVERIFY(control<QLineEdit>(dialog, "edtLoginUser")->isEnabled());
            control<QComboBox>(dialog, "cbServerList")->setFocus();
            QCOMPARE(tabChain(),
                     QStringList({"cbServerList", "rdoSQLServer", "edtLoginUser", "edtPassword",
                                  "btnTestConnect", "btnCancel", "cbServerList"}));

            // The labels of the two boxes stay disabled and their keys do nothing; the
            // server label's key moves to the server box.
            QVERIFY(!control<QLabel>(dialog, "lblLogin")->isEnabled());
            QVERIFY(!control<QLabel>(dialog, "lblPassword")->isEnabled());
            control<QPushButton>(dialog, "btnTestConnect")->setFocus();
            QTest::keyClick(&dialog, Qt::Key_L, Qt::AltModifier);
            QTest::keyClick(&dialog, Qt::Key_P, Qt::AltModifier);
            QCOMPARE(focusName(), QStringLiteral("btnTestConnect"));
            QTest::keyClick(&dialog, Qt::Key_S, Qt::AltModifier);
            QCOMPARE(focusName(), QStringLiteral("cbServerList"));

            auto* password = control<QLineEdit>(dialog, "edtPassword");
            retype(password, "abc");
            QCOMPARE(password->displayText(), QStringLiteral("***"));
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }));
        QCOMPARE(DM->ConnStr, QString());
    }

    void dialogWindow() {
        QVERIFY(configure(*window, [&](TfrmDBConnection& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("数据库连接参数设置"));
            QCOMPARE(dialog.size(), QSize(343, 240));
            QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
            QVERIFY(!(dialog.windowFlags() &
                      (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
            QCOMPARE(dialog.parentWidget(), nullptr);
            const QPoint offCentre =
                dialog.geometry().center() - dialog.screen()->availableGeometry().center();
            QVERIFY2(offCentre.manhattanLength() <= 1, "centred on the screen");
            for (QWidget* child : dialog.findChildren<QWidget*>()) {
                const QString what = child->metaObject()->className() + (" " + child->objectName());
                QVERIFY2(child->font().family() == u"宋体", qPrintable(what));
                QVERIFY2(child->font().pixelSize() == 12, qPrintable(what));
            }
            // The picture's background, the colour of its bottom-left pixel, is not drawn.
            const QImage picture = control<QLabel>(dialog, "Image1")
                                       ->pixmap()
                                       .toImage()
                                       .convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(picture.size(), QSize(37, 37));
            QCOMPARE(picture.pixelColor(0, 36).alpha(), 0);
            QCOMPARE(picture.pixelColor(36, 0).alpha(), 0);
            QCOMPARE(picture.pixelColor(18, 30).alpha(), 255);
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }));
    }
};

APP_TEST_MAIN(ConnectionDialogTest)
#include "ConnectionDialogTest.moc"
