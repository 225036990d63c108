#include "AppTestMain.h"
#include "DatabaseError.h"
#include "HandlerGuard.h"
#include "ModalWidgets.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// A form with one handler that fails half-way, as a handler does at an unguarded step,
// with the data layer's own exception.
class FailingForm : public QWidget {
public:
    explicit FailingForm(QString failureText) : failureText_(std::move(failureText)) {
        button.setParent(this);
        connectHandler(&button, &QPushButton::clicked, this, &FailingForm::ButtonClick);
    }

    QPushButton button;
    int stepsBeforeFailure = 0;
    int stepsAfterFailure = 0;

private:
    void ButtonClick() {
        ++stepsBeforeFailure;
        throw EDatabaseError(failureText_, 911);
        ++stepsAfterFailure;
    }

    QString failureText_;
};

struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Clicks the button and records the message box it brings up, closing it with OK.
ShownBox clickAndCloseTheBox(QPushButton& button) {
    ShownBox shown;
    onNextModal([&shown](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            modal->close(); // so that the test fails instead of waiting for ever
            QFAIL("not a message box");
        }
        shown = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        box->button(QMessageBox::Ok)->click();
    });
    button.click();
    return shown;
}

} // namespace

class DefaultErrorBoxTest : public QObject {
    Q_OBJECT

private slots:
    void unguardedFailureIsShownAndTheHandlerStops_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        QTest::newRow("server text") << QStringLiteral("Database 'shop' does not exist")
                                     << QStringLiteral("Database 'shop' does not exist.");
        QTest::newRow("ends in a quote") << QStringLiteral("Invalid object name 's_data'")
                                         << QStringLiteral("Invalid object name 's_data'");
        QTest::newRow("ends in a stop") << QStringLiteral("Login failed for user 'sa'.")
                                        << QStringLiteral("Login failed for user 'sa'.");
        QTest::newRow("Chinese") << QStringLiteral("无法打开数据库")
                                 << QStringLiteral("无法打开数据库.");
        QTest::newRow("empty") << QString() << QString();
    }

    void unguardedFailureIsShownAndTheHandlerStops() {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        FailingForm form(failure);
        form.show();

        const ShownBox box = clickAndCloseTheBox(form.button);

        QCOMPARE(box.text, shown);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The title comes from this test program's file name, DefaultErrorBoxTest.
        QCOMPARE(box.title, QStringLiteral("Defaulterrorboxtest"));
        QCOMPARE(form.stepsBeforeFailure, 1);
        QCOMPARE(form.stepsAfterFailure, 0);
    }

    void theFormGoesOnWorkingAfterTheBox() {
        FailingForm form(QStringLiteral("Timeout expired"));
        form.show();
        QCOMPARE(clickAndCloseTheBox(form.button).text, QStringLiteral("Timeout expired."));
        QCOMPARE(clickAndCloseTheBox(form.button).text, QStringLiteral("Timeout expired."));
        QCOMPARE(form.stepsBeforeFailure, 2);
        QVERIFY(!modalActionPending());
    }
};

APP_TEST_MAIN(DefaultErrorBoxTest)
#include "DefaultErrorBoxTest.moc"
