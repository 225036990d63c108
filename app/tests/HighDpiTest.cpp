// The windows on a screen with a scale factor (QT_SCALE_FACTOR, from the test's
// environment): enlarged as a whole, every position and font size kept in layout pixels.
#include "ApplicationSetup.h"
#include "ChildProcess.h"
#include "Data.h"
#include "VirtualDisplay.h"
#include "main.h"
#include "uDBConnection.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <memory>

namespace {

double scaleFactor() {
    return qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
}

// The size of the X window with this title, in the X server's pixels.
QSize deviceSizeOnScreen(const QString& title) {
    const QString geometry = QString::fromStdString(
        runCommand("timeout 20 xdotool search --sync --onlyvisible --name '^" +
                   title.toStdString() + "$' getwindowgeometry"));
    const auto match =
        QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geometry);
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

QSize scaled(QSize logical) {
    return QSize(qRound(logical.width() * scaleFactor()), qRound(logical.height() * scaleFactor()));
}

// Rows and columns of an image region holding near-pure red pixels (the red caption).
QRect redInk(const QImage& image) {
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() > 200 && pixel.green() < 90 && pixel.blue() < 90)
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

} // namespace

class HighDpiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TDM> dm;
    std::unique_ptr<TFrm_main> window;

private slots:
    void init() {
        dm = std::make_unique<TDM>();
        DM = dm.get();
        window = std::make_unique<TFrm_main>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() {
        window.reset();
        dm.reset();
    }

    void mainWindowIsEnlargedAsAWhole() {
        QVERIFY(scaleFactor() > 1);
        QCOMPARE(window->size(), QSize(396, 458));
        QCOMPARE(window->devicePixelRatio(), scaleFactor());
        QCOMPARE(deviceSizeOnScreen(window->windowTitle()), scaled(window->size()));

        // Every control where the layout puts it, and none cut off by the window's edge
        // but the panel, which is wider than the window by design.
        const QRect client(QPoint(), window->size());
        for (QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)
                                    .first()
                                    ->findChildren<QWidget*>()) {
            if (!control->isVisible() || control->objectName().startsWith("qt_"))
                continue;
            const QRect placed(control->mapTo(window.get(), QPoint()), control->size());
            QVERIFY2(client.contains(placed), qPrintable(control->objectName()));
        }
    }

    // The red caption's letters are drawn f times as high as on a plain screen, at f times
    // their place.
    void textIsDrawnAtTheScaledHeight() {
        auto* caption = window->findChild<QLabel*>(QStringLiteral("Label1"));
        QImage plain(caption->size(), QImage::Format_RGB32);
        plain.setDevicePixelRatio(1);
        caption->render(&plain);
        const QRect plainInk = redInk(plain);
        QVERIFY(!plainInk.isEmpty());

        const QImage screen = window->grab(caption->geometry()).toImage();
        QCOMPARE(screen.size(), scaled(caption->size()));
        const QRect screenInk = redInk(screen);
        const double f = scaleFactor();
        QVERIFY2(
            qAbs(screenInk.height() - plainInk.height() * f) <= f + 1,
            qPrintable(QStringLiteral("%1 vs %2").arg(screenInk.height()).arg(plainInk.height())));
        QVERIFY(qAbs(screenInk.top() - plainInk.top() * f) <= f + 1);
        QVERIFY(qAbs(screenInk.left() - plainInk.left() * f) <= 2 * f + 1);
    }

    void connectionDialogIsEnlargedAsAWhole() {
        TfrmDBConnection dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), QSize(343, 240));
        QCOMPARE(deviceSizeOnScreen(dialog.windowTitle()), scaled(dialog.size()));
    }
};

int main(int argc, char* argv[]) {
    const VirtualDisplay display;
    qputenv("DISPLAY", QByteArray::fromStdString(display.name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    useStyleWithColourableButtonText();
    useSongFace({QStringLiteral(SONG_FACE_DIR)});
    useChineseForQtTexts();
    HighDpiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HighDpiTest.moc"
