#pragma once

#include "RequestProgress.h"
#include "ui_ProgressWindow.h"

#include <QWidget>
#include <chrono>
#include <optional>

// The small window over the main one while long work runs on the server: what runs on
// which database or file, how far the server says it has got, the time elapsed and, for
// work that changes nothing, a button that stops it.
class ProgressWindow : public QWidget, private Ui::ProgressWindow {
    Q_OBJECT
public:
    ProgressWindow(const QString& work, bool stoppable, QWidget* owner);

    // The percentage shows only while the server measures the work; otherwise the time
    // elapsed stands alone.
    void showFigures(std::chrono::milliseconds elapsed,
                     const std::optional<RequestFigures>& figures);

signals:
    void stopAsked();
};
