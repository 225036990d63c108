#include "uDBConnection.h"

#include "ConnectionTextVariants.h"
#include "Data.h"
#include "HandlerGuard.h"
#include "TrimText.h"
#include "ui_uDBConnection.h"

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <exception>

namespace {

#include "images/server-globe.xpm"

// The picture is stored on a background colour of its own; like a transparent bitmap,
// whatever colour its bottom-left pixel has is left undrawn.
QPixmap transparentByBottomLeftPixel(const QPixmap& picture) {
    const QColor background = picture.toImage().pixelColor(0, picture.height() - 1);
    QPixmap transparent = picture;
    transparent.setMask(picture.createMaskFromColor(background));
    return transparent;
}

// The masked box shows each character as "*", whatever the style's own mask character.
class AsteriskMaskStyle : public QProxyStyle {
public:
    AsteriskMaskStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

void setBoxColour(QWidget* box, const QColor& colour) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::All, QPalette::Base, colour);
    box->setPalette(palette);
}

// The dialog's message boxes: captioned "提示", one OK button.
void showNotice(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QStringLiteral("提示"), text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

TfrmDBConnection::TfrmDBConnection(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmDBConnection>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    ui_->Image1->setPixmap(transparentByBottomLeftPixel(QPixmap(server_globe_xpm)));
    setBoxColour(ui_->edtLoginUser, palette.color(QPalette::Button));
    setBoxColour(ui_->edtPassword, palette.color(QPalette::Button));
    auto* maskStyle = new AsteriskMaskStyle;
    maskStyle->setParent(ui_->edtPassword);
    ui_->edtPassword->setStyle(maskStyle);
    connectHandlers();
}

TfrmDBConnection::~TfrmDBConnection() = default;

void TfrmDBConnection::connectHandlers() {
    // A radio button's handler runs when it becomes selected, not when it is clicked
    // while already selected.
    connect(ui_->rdoWindows, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected)
            runGuarded([this] { rdoWindowsClick(); });
    });
    connect(ui_->rdoSQLServer, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected)
            runGuarded([this] { rdoSQLServerClick(); });
    });
    connectHandler(ui_->btnCancel, &QPushButton::clicked, this, &TfrmDBConnection::btnCancelClick);
    connectHandler(ui_->btnTestConnect, &QPushButton::clicked, this,
                   &TfrmDBConnection::btnTestConnectClick);
}

void TfrmDBConnection::rdoWindowsClick() {
    ui_->edtLoginUser->setEnabled(false);
    setBoxColour(ui_->edtLoginUser, palette().color(QPalette::Button));
    ui_->edtPassword->setEnabled(false);
    setBoxColour(ui_->edtPassword, palette().color(QPalette::Button));
}

void TfrmDBConnection::rdoSQLServerClick() {
    ui_->edtLoginUser->setEnabled(true);
    setBoxColour(ui_->edtLoginUser, Qt::white);
    ui_->edtPassword->setEnabled(true);
    setBoxColour(ui_->edtPassword, Qt::white);
}

void TfrmDBConnection::btnCancelClick() {
    close();
}

void TfrmDBConnection::btnTestConnectClick() {
    if (ui_->rdoWindows->isChecked())
        DM->ConnStr =
            windowsConnectionText(trimBlanksAndControls(ui_->cbServerList->currentText()));
    if (ui_->rdoSQLServer->isChecked())
        DM->ConnStr =
            sqlServerConnectionText(trimBlanksAndControls(ui_->cbServerList->currentText()),
                                    trimBlanksAndControls(ui_->edtLoginUser->text()),
                                    trimBlanksAndControls(ui_->edtPassword->text()));
    // Dropping the earlier connection is not guarded: its failure goes to the default
    // error box and the test stops with the dialog open.
    DM->conn1.SetConnected(false);
    try {
        DM->conn1.SetConnectionString(DM->ConnStr);
        DM->conn1.SetConnected(true);
    } catch (const std::exception&) {
        // Whatever went wrong, the user gets the one hint; the driver's text may not
        // even name the cause.
        showNotice(this, QMessageBox::Warning,
                   QStringLiteral("连接失败，请检查服务器，用户名，密码是否正确！"));
        return;
    }
    showNotice(this, QMessageBox::Information, QStringLiteral("恭喜您，连接成功！"));
    close();
}
