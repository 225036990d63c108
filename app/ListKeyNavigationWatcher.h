#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class QComboBox;

// While a drop-down list is dropped down, the arrow, page and Home/End keys move its
// highlight without choosing anything. This makes each entry the keyboard moves to the
// list's current entry and runs the action for it, as a list that changes its choice
// with the highlight does. The mouse passing over entries changes nothing. Owned by the
// list's view.
class ListKeyNavigationWatcher : public QObject {
    Q_OBJECT

public:
    ListKeyNavigationWatcher(QComboBox* list, std::function<void()> action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeHighlightedEntry();

    QComboBox* list_;
    std::function<void()> action_;
    // Keys pressed in quick succession are taken together, once: the action runs a
    // statement, and no second one may start while it waits for the server.
    QTimer afterKey_;
};
