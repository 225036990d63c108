// The main window under a window manager that draws a frame around it (twm on a private X
// server): centred on the screen with its frame, not only its client area.
#include "ApplicationSetup.h"
#include "ChildProcess.h"
#include "Data.h"
#include "VirtualDisplay.h"
#include "main.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <memory>

class FramedWindowTest : public QObject {
    Q_OBJECT

private slots:
    void mainWindowIsCentredWithItsFrame() {
        TDM dm;
        DM = &dm;
        TFrm_main window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(window.frameGeometry() != window.geometry(), 10000);
        const QPoint screenCentre = window.screen()->availableGeometry().center();
        QTRY_VERIFY2((window.frameGeometry().center() - screenCentre).manhattanLength() <= 2,
                     qPrintable(QStringLiteral("frame at %1,%2 %3x%4")
                                    .arg(window.frameGeometry().x())
                                    .arg(window.frameGeometry().y())
                                    .arg(window.frameGeometry().width())
                                    .arg(window.frameGeometry().height())));
        QCOMPARE(window.size(), QSize(396, 458));
    }
};

int main(int argc, char* argv[]) {
    // twm's own fonts are X core fonts that a bare X server may lack; "fixed" is built in.
    QTemporaryFile twmSettings;
    if (!twmSettings.open())
        qFatal("cannot write twm's settings");
    twmSettings.write("TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
                      "IconFont \"fixed\"\nIconManagerFont \"fixed\"\nRandomPlacement\n");
    twmSettings.flush();
    const VirtualDisplay display;
    const ChildProcess windowManager({"/usr/bin/twm", "-f", twmSettings.fileName().toStdString()},
                                     {"DISPLAY=" + display.name()});
    qputenv("DISPLAY", QByteArray::fromStdString(display.name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    useStyleWithColourableButtonText();
    useSongFace({QStringLiteral(SONG_FACE_DIR)});
    FramedWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FramedWindowTest.moc"
