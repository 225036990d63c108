#include "main.h"

#include "HandlerGuard.h"
#include "ItemHeightDelegate.h"
#include "TrimText.h"

#include <QApplication>
#include <QScreen>
#include <QSignalBlocker>

TFrm_main* Frm_main = nullptr;

namespace {

const QString songFamily = QStringLiteral("宋体");
const QColor busyRed(255, 0, 0);

// Every control's font. Sizes are in pixels, not points: uic cannot store pixel sizes,
// so the fonts are set here rather than in main.ui.
QFont songFont(int characterHeight) {
    QFont font(songFamily);
    font.setPixelSize(characterHeight);
    return font;
}

// The largest font whose cell (ascent plus descent) fits the given height.
QFont songFontWithCellHeight(int cellHeight) {
    QFont font = songFont(cellHeight);
    for (int size = cellHeight; size > 1 && QFontMetrics(font).height() > cellHeight; --size) {
        font.setPixelSize(size - 1);
    }
    return font;
}

QColor windowTextColour() {
    return QApplication::palette().color(QPalette::WindowText);
}

} // namespace

TFrm_main::TFrm_main(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    // A sizeable frame with a minimise box and no maximise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    applyFonts();
    applyColours();
    Label2->adjustSize();
    Label3->adjustSize();
    centreOnScreen();
    connectHandler(btn_close, &QPushButton::clicked, this, &TFrm_main::btn_closeClick);
    connectHandler(btn_config, &QPushButton::clicked, this, &TFrm_main::btn_configClick);
    connectDatabaseChoice();
    connectOperations();
}

void TFrm_main::applyFonts() {
    setFont(songFont(13));
    Label1->setFont(songFontWithCellHeight(18));
    cbb_database->setFont(songFont(16));
    cbb_database->setItemDelegate(new ItemHeightDelegate(16, cbb_database));
}

void TFrm_main::applyColours() {
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    QPalette buttonFace = Panel1->palette();
    buttonFace.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    Panel1->setPalette(buttonFace);

    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(red);

    btn_config->setTextColour(windowTextColour());
    btn_close->setTextColour(windowTextColour());
}

void TFrm_main::centreOnScreen() {
    QRect area = geometry();
    area.moveCenter(screen()->availableGeometry().center());
    setGeometry(area);
}

void TFrm_main::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (frameWatch_ != nullptr)
        return;
    // Checked for two seconds at most: without a window manager no frame ever comes.
    frameChecksLeft_ = 40;
    frameWatch_ = new QTimer(this);
    connect(frameWatch_, &QTimer::timeout, this, &TFrm_main::centreWithFrameOnceKnown);
    frameWatch_->start(50);
}

void TFrm_main::centreWithFrameOnceKnown() {
    if (--frameChecksLeft_ <= 0)
        frameWatch_->stop();
    if (frameGeometry() == geometry())
        return;
    frameWatch_->stop();
    // move() places the frame's top-left corner.
    QRect frame = frameGeometry();
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
}

void TFrm_main::showBusyCaption(const QString& caption) {
    btn_config->setTextColour(busyRed);
    btn_config->setText(caption);
}

void TFrm_main::setCaptionColourToWindowText() {
    btn_config->setTextColour(windowTextColour());
}

void TFrm_main::resetAfterOperation(AttachButton attachButton) {
    btn_config->setText(QStringLiteral("数据库配置"));
    {
        // Emptying the list is no choice of the user's: no handler may see it.
        const QSignalBlocker quiet(cbb_database);
        cbb_database->clear();
    }
    Edit1->clear();
    Edit2->clear();
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    if (attachButton == AttachButton::Disable) {
        Button3->setEnabled(false);
    }
    Button4->setEnabled(false);
}

void TFrm_main::connectOperations() {
    connectHandler(Button7, &QPushButton::clicked, this, &TFrm_main::Button7Click);
    connectHandler(Button1, &QPushButton::clicked, this, &TFrm_main::Button1Click);
    connectHandler(Button6, &QPushButton::clicked, this, &TFrm_main::Button6Click);
    connectHandler(Button2, &QPushButton::clicked, this, &TFrm_main::Button2Click);
    connectHandler(Button4, &QPushButton::clicked, this, &TFrm_main::Button4Click);
    connectHandler(Button3, &QPushButton::clicked, this, &TFrm_main::Button3Click);
}

QString TFrm_main::chosenDatabase() const {
    return trimBlanksAndControls(cbb_database->currentText());
}

void TFrm_main::btn_closeClick() {
    close();
}
