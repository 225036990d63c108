/*
 * Builds the progress window and formats its times. The constructor sets the caption, work text
 * and stop button once; showFigures then rewrites the time label and percentage bar on each call.
 */
#include "ProgressWindow.h"

#include "ErrorBoxRules.h"

namespace {

// 0:07, 12:30, 1:05:00.
QString clockText(std::chrono::milliseconds span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
    const auto twoDigits = [](long long value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    // An hour or more adds an hours field, and minutes are padded only then: 3725 s gives 1:02:05,
    // while 65 s gives 1:05.
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(twoDigits(seconds / 60 % 60), twoDigits(seconds % 60));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(seconds % 60));
}

} // namespace

ProgressWindow::ProgressWindow(const QString& work, bool stoppable, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setupUi(this);
    setWindowTitle(applicationTitle());
    // A long file path keeps both its folder's start and its file name.
    workLabel->setText(
        workLabel->fontMetrics().elidedText(work, Qt::ElideMiddle, workLabel->width()));
    workLabel->setToolTip(work);
    QSizePolicy keepsPlace = percentBar->sizePolicy();
    // Even while hidden, the bar keeps its place, so the labels do not move when the server starts
    // or stops reporting a percentage.
    keepsPlace.setRetainSizeWhenHidden(true);
    percentBar->setSizePolicy(keepsPlace);
    percentBar->hide();
    stopButton->setVisible(stoppable);
    connect(stopButton, &QPushButton::clicked, this, [this] {
        // Disabled at once so that a second click cannot ask again.
        stopButton->setEnabled(false);
        stopButton->setText(QStringLiteral("正在停止"));
        emit stopAsked();
    });
    if (owner != nullptr)
        move(owner->geometry().center() - rect().center());
}

void ProgressWindow::showFigures(std::chrono::milliseconds elapsed,
                                 const std::optional<RequestFigures>& figures) {
    QString time = QStringLiteral("已用时间 ") + clockText(elapsed);
    // A zero percentage counts as unmeasured and hides the bar; the remaining time is added only
    // with a measured percentage, and only when it is positive.
    const bool measured = figures && figures->percentComplete > 0;
    percentBar->setVisible(measured);
    if (measured) {
        percentBar->setValue(int(figures->percentComplete));
        if (figures->estimatedLeft.count() > 0)
            time += QStringLiteral(",预计还需 ") + clockText(figures->estimatedLeft);
    }
    timeLabel->setText(time);
}
