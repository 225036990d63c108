#include "uDBConnection.h"

#include "ConnectionTextVariants.h"
#include "Data.h"
#include "HandlerGuard.h"
#include "InstanceBrowser.h"
#include "InstanceNotFound.h"
#include "OldTlsServer.h"
#include "TlsProbe.h"
#include "TrimText.h"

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

// What the statement log says of an instance that could not be reached.
QString instanceAdvice(const EInstanceNotFound& notFound) {
    const ServerAddress& address = notFound.address();
    if (notFound.reason() == EInstanceNotFound::Reason::NoTcpPort)
        return QStringLiteral("服务器 %1 上的 SQL Server 实例 %2 没有启用 TCP/IP：请在 SQL Server "
                              "配置管理器中为它启用 TCP/IP，然后重新启动该实例。")
            .arg(address.host, address.instance);
    return QStringLiteral(
               "找不到服务器 %1 上的 SQL Server 实例 %2：那里的 SQL Server Browser"
               "（UDP %3）没有回答。请检查实例名，启动 SQL Server Browser 服务并在防火墙中"
               "打开 UDP %3，或者把服务器写成“%1,端口”，端口为该实例的 TCP 端口。")
        .arg(address.host, address.instance, QString::number(kBrowserPort));
}

// What the statement log says of a server that speaks only an old TLS: the two ways out,
// with the lines for freetds.conf.
QString oldTlsAdvice(const EOldTlsServer& oldTls) {
    return QStringLiteral(
               "服务器 %1 只支持 %2 加密协议，本机的驱动程序拒绝使用这种旧协议，因此无法登录。"
               "请为服务器安装 SQL Server 和 Windows 的 TLS 1.2 更新；或者只为该服务器允许旧协议："
               "在本机的 /etc/freetds/freetds.conf 中加入一节 %3")
        .arg(oldTls.address().host, tlsVersionName(oldTls.tlsVersion()),
             oldTlsSection(oldTls.address()));
}

} // namespace

TfrmDBConnection::TfrmDBConnection(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    Image1->setPixmap(transparentByBottomLeftPixel(QPixmap(server_globe_xpm)));
    setBoxColour(edtLoginUser, palette.color(QPalette::Button));
    setBoxColour(edtPassword, palette.color(QPalette::Button));
    auto* maskStyle = new AsteriskMaskStyle;
    maskStyle->setParent(edtPassword);
    edtPassword->setStyle(maskStyle);
    connectHandlers();
}

void TfrmDBConnection::connectHandlers() {
    // A radio button's handler runs when it becomes selected, not when it is clicked
    // while already selected.
    connect(rdoWindows, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected)
            runGuarded([this] { rdoWindowsClick(); });
    });
    connect(rdoSQLServer, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected)
            runGuarded([this] { rdoSQLServerClick(); });
    });
    connectHandler(btnCancel, &QPushButton::clicked, this, &TfrmDBConnection::btnCancelClick);
    connectHandler(btnTestConnect, &QPushButton::clicked, this,
                   &TfrmDBConnection::btnTestConnectClick);
}

void TfrmDBConnection::rdoWindowsClick() {
    edtLoginUser->setEnabled(false);
    setBoxColour(edtLoginUser, palette().color(QPalette::Button));
    edtPassword->setEnabled(false);
    setBoxColour(edtPassword, palette().color(QPalette::Button));
}

void TfrmDBConnection::rdoSQLServerClick() {
    edtLoginUser->setEnabled(true);
    setBoxColour(edtLoginUser, Qt::white);
    edtPassword->setEnabled(true);
    setBoxColour(edtPassword, Qt::white);
}

void TfrmDBConnection::btnCancelClick() {
    close();
}

void TfrmDBConnection::btnTestConnectClick() {
    if (rdoWindows->isChecked())
        DM->ConnStr = windowsConnectionText(trimBlanksAndControls(cbServerList->currentText()));
    if (rdoSQLServer->isChecked())
        DM->ConnStr = sqlServerConnectionText(trimBlanksAndControls(cbServerList->currentText()),
                                              trimBlanksAndControls(edtLoginUser->text()),
                                              trimBlanksAndControls(edtPassword->text()));
    // Dropping the earlier connection is not guarded: its failure goes to the default
    // error box and the test stops with the dialog open.
    DM->conn1.SetConnected(false);
    try {
        DM->conn1.SetConnectionString(DM->ConnStr);
        DM->conn1.SetConnected(true);
    } catch (const EInstanceNotFound& notFound) {
        emit connectionAdvice(instanceAdvice(notFound));
        showNotice(this, QMessageBox::Warning,
                   QStringLiteral("连接失败，请检查服务器，用户名，密码是否正确！"));
        return;
    } catch (const EOldTlsServer& oldTls) {
        emit connectionAdvice(oldTlsAdvice(oldTls));
        // The box names the cause; the ways out, with the lines for freetds.conf, are
        // too long for it and go to the statement log.
        showNotice(this, QMessageBox::Warning,
                   QStringLiteral("连接失败，服务器只支持旧的 %1 加密协议，本机拒绝使用！")
                       .arg(tlsVersionName(oldTls.tlsVersion())));
        return;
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
