#pragma once

#include <QObject>
#include <functional>

// Runs an action when one key is pressed in a widget, in place of the widget's own
// handling of that key. Owned by the widget it watches.
class KeyPressWatcher : public QObject {
    Q_OBJECT

public:
    KeyPressWatcher(QWidget* widget, int key, std::function<void()> action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int key_;
    std::function<void()> action_;
};
