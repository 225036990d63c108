/*
 * Filters key presses on one widget and runs the action for a single key instead.
 */
#include "KeyPressWatcher.h"

#include <QKeyEvent>
#include <QWidget>

KeyPressWatcher::KeyPressWatcher(QWidget* widget, int key, std::function<void()> action)
    : QObject(widget), key_(key), action_(std::move(action)) {
    widget->installEventFilter(this);
}

bool KeyPressWatcher::eventFilter(QObject* watched, QEvent* event) {
    // Only the bare key counts: with Shift, Ctrl or any other modifier the widget handles it as
    // usual.
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != key_ ||
        static_cast<QKeyEvent*>(event)->modifiers() != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    action_();
    return true;
}
