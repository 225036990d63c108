#include "AppTestMain.h"
#include "main.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace {

const QColor pureRed(255, 0, 0);

QString controlText(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        return label->text();
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
        return button->text();
    }
    if (auto* group = qobject_cast<const QGroupBox*>(control)) {
        return group->title();
    }
    if (auto* list = qobject_cast<const QComboBox*>(control)) {
        return list->currentText();
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(control)) {
        return edit->text();
    }
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(control)) {
        return memo->toPlainText();
    }
    return {};
}

// Pixels of the widget's rendering that are close to pure red.
int redPixels(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += pixel.red() > 200 && pixel.green() < 80 && pixel.blue() < 80;
        }
    }
    return count;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TFrm_main> window;

    template <typename T = QWidget> T* control(const char* name) {
        auto* found = window->findChild<T*>(QString::fromLatin1(name));
        if (found == nullptr) {
            qFatal("no control %s", name);
        }
        return found;
    }

    void showActive() {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    // The state step 2 and an operation leave behind, for the reset to undo.
    void chooseADatabase() {
        control("grp_db")->setEnabled(true);
        auto* list = control<QComboBox>("cbb_database");
        list->addItems({QStringLiteral("商业版"), QStringLiteral("Shop]1")});
        list->setCurrentIndex(1);
        control<QLineEdit>("Edit1")->setText(QStringLiteral("零售版"));
        control<QLineEdit>("Edit2")->setText(QStringLiteral("8.0"));
        for (const char* name : {"Button1", "Button2", "Button3", "Button4"}) {
            control(name)->setEnabled(true);
        }
    }

private slots:
    void init() { window = std::make_unique<TFrm_main>(); }
    void cleanup() { window.reset(); }

    void controlsStartAsLaidOut_data() {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QRect>("geometry");

        auto row = [](const char* name, const char* parent, const char* kind, const char* text,
                      bool enabled, bool visible, QRect geometry) {
            QTest::newRow(name) << QString::fromLatin1(parent) << QString::fromLatin1(kind)
                                << QString::fromUtf8(text) << enabled << visible << geometry;
        };
        row("Panel1", "TFrm_main", "QFrame", "", true, true, {0, 0, 425, 457});
        row("Label1", "Panel1", "QLabel", "执行操作前请先备份数据库", true, true, {88, 8, 216, 18});
        row("GroupBox2", "Panel1", "QGroupBox", "第一步:配置设置", true, true, {16, 40, 353, 57});
        row("btn_config", "GroupBox2", "ColourTextButton", "数据库配置", true, true,
            {25, 17, 296, 33});
        row("grp_db", "Panel1", "QGroupBox", "第二步:请选择需要操作数据库", false, true,
            {17, 112, 352, 137});
        row("cbb_database", "grp_db", "QComboBox", "", true, true, {24, 24, 297, 24});
        row("Label4", "grp_db", "QLabel", "程序名称", true, true, {16, 64, 52, 13});
        row("Edit1", "grp_db", "QLineEdit", "", true, true, {88, 64, 233, 21});
        row("Label5", "grp_db", "QLabel", "数据库版本", true, true, {16, 104, 65, 13});
        row("Edit2", "grp_db", "QLineEdit", "", true, true, {88, 104, 233, 21});
        row("GroupBox1", "Panel1", "QGroupBox", "第三步:执行相应的操作", true, true,
            {16, 256, 353, 97});
        row("Button1", "GroupBox1", "QPushButton", "备份数据库", false, true, {20, 18, 80, 30});
        row("Button4", "GroupBox1", "QPushButton", "分离数据库", false, true, {110, 18, 80, 30});
        row("Button7", "GroupBox1", "QPushButton", "检查数据库完整性", true, true,
            {208, 18, 124, 30});
        row("Button2", "GroupBox1", "QPushButton", "恢复数据库", false, true, {20, 53, 80, 30});
        row("Button3", "GroupBox1", "QPushButton", "附加数据库", true, true, {110, 53, 80, 30});
        row("Button6", "GroupBox1", "QPushButton", "检查备份文件有效性", true, true,
            {208, 53, 124, 30});
        row("Memo1", "Panel1", "QPlainTextEdit", "Memo1", true, false, {24, 352, 345, 65});
        row("btn_close", "Panel1", "ColourTextButton", "退出", true, true, {249, 417, 80, 33});
    }

    void controlsStartAsLaidOut() {
        QFETCH(QString, parent);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(bool, visible);
        QFETCH(QRect, geometry);

        QWidget* widget = control(QTest::currentDataTag());
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
        QCOMPARE(controlText(widget), text);
        // The control's own flag; a disabled group box disables its children as well.
        QCOMPARE(widget->isEnabledTo(widget->parentWidget()), enabled);
        QCOMPARE(!widget->isHidden(), visible);
        QCOMPARE(widget->geometry(), geometry);
    }

    void publisherLabelsAreSizedToTheirText() {
        for (const char* name : {"Label2", "Label3"}) {
            auto* label = control<QLabel>(name);
            QVERIFY(!label->text().isEmpty());
            QCOMPARE(label->parentWidget(), control("Panel1"));
            QCOMPARE(label->size(), label->sizeHint());
        }
        QCOMPARE(control("Label2")->pos(), QPoint(17, 413));
        QCOMPARE(control("Label3")->pos(), QPoint(17, 437));
    }

    void step2AcceptsNoInputWhileItsGroupIsDisabled() {
        for (const char* name : {"cbb_database", "Edit1", "Edit2"}) {
            QVERIFY2(!control(name)->isEnabled(), name);
        }
        QVERIFY(!control<QComboBox>("cbb_database")->isEditable());
        QCOMPARE(control<QComboBox>("cbb_database")->count(), 0);
        QVERIFY(control<QLineEdit>("Edit1")->isReadOnly());
        QVERIFY(control<QLineEdit>("Edit2")->isReadOnly());
    }

    void windowIsASizeableFrameWithoutMaximiseBox() {
        QCOMPARE(window->windowTitle(), QStringLiteral("Torvex软件----数据库备份/恢复工具"));
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags.testFlag(Qt::Window));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(window->minimumSize().width() < 396 && window->maximumSize().width() > 396);
        QVERIFY(window->layout() == nullptr);
    }

    void clientAreaHasTheLayoutsSizeAndIsCentredOnFirstShow() {
        showActive();
        QCOMPARE(window->size(), QSize(396, 458));
        const QPoint screenCentre = window->screen()->availableGeometry().center();
        QVERIFY((window->geometry().center() - screenCentre).manhattanLength() <= 2);
    }

    void resizingMovesNoControl() {
        showActive();
        window->resize(200, 150);
        QTest::qWait(20);
        QCOMPARE(control("Panel1")->geometry(), QRect(0, 0, 425, 457));
        QCOMPARE(control("btn_close")->geometry(), QRect(249, 417, 80, 33));
        for (const QScrollBar* bar : window->findChildren<QScrollBar*>()) {
            QVERIFY(!bar->isVisible());
        }
    }

    void fontsAndColoursAreTheDesignedOnes() {
        const QFont windowFont = window->font();
        QCOMPARE(windowFont.family(), QStringLiteral("宋体"));
        QCOMPARE(windowFont.pixelSize(), 13);
        // The program's Song face: without it Qt falls back to the alias or a sans face.
        QCOMPARE(QFontInfo(windowFont).family(), QStringLiteral("DbTool Song"));
        QCOMPARE(control("Button7")->font(), windowFont);

        auto* warning = control<QLabel>("Label1");
        QCOMPARE(warning->palette().color(QPalette::WindowText), QColor(Qt::red));
        const int cellHeight = QFontMetrics(warning->font()).height();
        QVERIFY2(cellHeight <= 18 && cellHeight >= 16, qPrintable(QString::number(cellHeight)));

        auto* list = control<QComboBox>("cbb_database");
        QCOMPARE(list->font().pixelSize(), 16);
        list->addItem(QStringLiteral("数据库"));
        QCOMPARE(list->view()->sizeHintForRow(0), 16);

        QCOMPARE(window->palette().color(QPalette::Window), QColor(Qt::white));
        auto* panel = control<QFrame>("Panel1");
        QCOMPARE(panel->palette().color(QPalette::Window),
                 QApplication::palette().color(QPalette::Button));
        QCOMPARE(panel->frameShape(), QFrame::Panel);
        QCOMPARE(panel->frameShadow(), QFrame::Raised);
    }

    // A group's frame line runs through the middle of its caption and stays above the
    // controls inside; inside it has the panel's colour.
    void groupFramesRunThroughTheirCaptions_data() {
        QTest::addColumn<QString>("topControl");
        QTest::newRow("GroupBox2") << "btn_config";
        QTest::newRow("grp_db") << "cbb_database";
        QTest::newRow("GroupBox1") << "Button1";
    }
    void groupFramesRunThroughTheirCaptions() {
        QFETCH(QString, topControl);
        showActive();
        auto* group = control<QGroupBox>(QTest::currentDataTag());
        const QImage image = group->grab().toImage();
        const QColor background = control("Panel1")->palette().color(QPalette::Window);
        const auto differs = [&](int x, int y) {
            return image.pixelColor(x, y) != background;
        };

        // The top line, found at the right where no caption is.
        const int x = image.width() - 20;
        int lineY = 0;
        while (lineY < image.height() && !differs(x, lineY))
            ++lineY;
        // The caption's letters, found at its left.
        int inkTop = image.height();
        int inkBottom = -1;
        for (int y = 0; y < image.height() / 2; ++y)
            for (int column = 8; column < 40; ++column)
                if (differs(column, y)) {
                    inkTop = std::min(inkTop, y);
                    inkBottom = std::max(inkBottom, y);
                }
        QVERIFY2(
            inkTop < lineY && lineY < inkBottom,
            qPrintable(
                QStringLiteral("line %1, caption %2-%3").arg(lineY).arg(inkTop).arg(inkBottom)));
        QVERIFY(lineY < group->findChild<QWidget*>(topControl)->y());
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() - 6), background);
    }

    // The Song face's Latin letters read plainly (an l is no 1) and keep its metrics: a
    // Latin letter half as wide as a Chinese character, the line as high as the size.
    void songFaceReadsPlainlyAtTheLayoutsMetrics() {
        for (int size : {13, 16}) {
            QFont font = window->font();
            font.setPixelSize(size);
            const QFontMetrics metrics(font);
            QCOMPARE(metrics.height(), size);
            const QFontMetricsF exact(font);
            QCOMPARE(exact.horizontalAdvance(u'l') * 2, exact.horizontalAdvance(u'中'));
            QCOMPARE(metrics.horizontalAdvance(u'1'), metrics.horizontalAdvance(u'l'));
            const auto drawn = [&](QChar character) {
                QImage image(size, size, QImage::Format_RGB32);
                image.fill(Qt::white);
                QPainter painter(&image);
                painter.setFont(font);
                painter.drawText(0, metrics.ascent(), QString(character));
                return image;
            };
            // Pixels where one is clearly ink and the other clearly paper: the plain Song
            // face's l and 1 differ in at most a few.
            const QImage letter = drawn(u'l');
            const QImage digit = drawn(u'1');
            int differing = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    differing += qAbs(qGray(letter.pixel(x, y)) - qGray(digit.pixel(x, y))) > 96;
            QVERIFY2(differing >= 8,
                     qPrintable(QStringLiteral("%1 px at %2").arg(differing).arg(size)));
        }
    }

    void memoWrapsWithoutScrollBars() {
        auto* memo = control<QPlainTextEdit>("Memo1");
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(!memo->isReadOnly());
    }

    void tabOrderFollowsTheDesign() {
        QStringList order;
        for (QWidget* w = window->nextInFocusChain(); w != window.get();
             w = w->nextInFocusChain()) {
            if (w->focusPolicy() & Qt::TabFocus) {
                order << w->objectName();
            }
        }
        QCOMPARE(order,
                 QStringList({"cbb_database", "Edit1", "Edit2", "btn_close", "Button1", "Button2",
                              "Button3", "Button4", "Button6", "Button7", "btn_config", "Memo1"}));
    }

    void focusStartsOnCloseAndTabSkipsWhatIsDisabledOrHidden() {
        showActive();
        QCOMPARE(QApplication::focusWidget(), control("btn_close"));
        const QStringList expected = {"Button3", "Button6", "Button7", "btn_config", "btn_close"};
        for (const QString& next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), next);
        }
    }

    void enterOrSpaceOnCloseEndsTheProgram_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void enterOrSpaceOnCloseEndsTheProgram() {
        QFETCH(int, key);
        showActive();
        QTimer::singleShot(0,
                           [key] { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key)); });
        QTimer giveUp;
        giveUp.callOnTimeout([] { QApplication::exit(1); });
        giveUp.start(5000);
        // The program's message loop: it must end because the window closed.
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!window->isVisible());
    }

    void busyCaptionTurnsTheTextRedAndBack() {
        showActive();
        auto* config = control<ColourTextButton>("btn_config");
        QCOMPARE(config->textColour(), QApplication::palette().color(QPalette::WindowText));
        QCOMPARE(redPixels(config), 0);

        window->showBusyCaption(QStringLiteral("正在进行数据库检查,请稍候"));
        QCOMPARE(config->text(), QStringLiteral("正在进行数据库检查,请稍候"));
        QCOMPARE(config->textColour(), pureRed);
        QVERIFY(redPixels(config) > 20); // the style really draws the colour

        window->setCaptionColourToWindowText();
        QCOMPARE(config->textColour(), QApplication::palette().color(QPalette::WindowText));
        QCOMPARE(config->text(), QStringLiteral("正在进行数据库检查,请稍候"));
        QCOMPARE(redPixels(config), 0);
    }

    void statementLogAppendsBelowWhatItHolds() {
        StatementLog log = window->statementLog();
        log.append(QStringLiteral("select name,filename from sysfiles"));
        QCOMPARE(control<QPlainTextEdit>("Memo1")->toPlainText(),
                 QStringLiteral("Memo1\nselect name,filename from sysfiles"));
    }

    void statementLogHoldsTheOneStatementAfterClear() {
        StatementLog log = window->statementLog();
        auto* memo = control<QPlainTextEdit>("Memo1");
        log.clear();
        QCOMPARE(memo->toPlainText(), QString());
        log.append(QStringLiteral("BACKUP DATABASE [a]]b] TO DISK=N'C:\\x_1.db'"));
        QCOMPARE(memo->toPlainText(),
                 QStringLiteral("BACKUP DATABASE [a]]b] TO DISK=N'C:\\x_1.db'"));
    }

    void statementLogShowAndHideKeepTheLines() {
        StatementLog log = window->statementLog();
        auto* memo = control<QPlainTextEdit>("Memo1");
        log.clear();
        log.append(QStringLiteral("DBCC CHECKDB('a')"));
        log.show();
        QVERIFY(!memo->isHidden());
        log.hide();
        QVERIFY(memo->isHidden());
        QCOMPARE(memo->toPlainText(), QStringLiteral("DBCC CHECKDB('a')"));
    }

    void resetReturnsToTheStateBeforeStep2_data() {
        QTest::addColumn<bool>("attach");
        QTest::newRow("backup, restore, detach") << false;
        QTest::newRow("attach") << true;
    }

    void resetReturnsToTheStateBeforeStep2() {
        QFETCH(bool, attach);
        chooseADatabase();
        window->showBusyCaption(QStringLiteral("正在进行数据库备份,请稍候"));
        window->statementLog().show();
        auto* list = control<QComboBox>("cbb_database");
        QSignalSpy activated(list, &QComboBox::activated);
        QSignalSpy indexChanged(list, &QComboBox::currentIndexChanged);
        QSignalSpy textChanged(list, &QComboBox::currentTextChanged);

        window->resetAfterOperation(attach ? TFrm_main::AttachButton::Disable
                                           : TFrm_main::AttachButton::KeepEnabled);

        auto* config = control<ColourTextButton>("btn_config");
        QCOMPARE(config->text(), QStringLiteral("数据库配置"));
        QCOMPARE(config->textColour(), pureRed);
        QCOMPARE(list->count(), 0);
        QCOMPARE(list->currentText(), QString());
        QCOMPARE(activated.count() + indexChanged.count() + textChanged.count(), 0);
        QCOMPARE(control<QLineEdit>("Edit1")->text(), QString());
        QCOMPARE(control<QLineEdit>("Edit2")->text(), QString());
        for (const char* name : {"Button1", "Button2", "Button4"}) {
            QVERIFY2(!control(name)->isEnabled(), name);
        }
        QCOMPARE(control("Button3")->isEnabled(), !attach);
        for (const char* name : {"grp_db", "Button6", "Button7"}) {
            QVERIFY2(control(name)->isEnabled(), name);
        }
        QVERIFY(!control("Memo1")->isHidden());
    }
};

APP_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
