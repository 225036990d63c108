/*
 * Watches a drop-down's popup view for navigation keys. Once the view has moved its highlight, it
 * makes the highlighted row the list's current one and runs the action. A zero-interval
 * single-shot timer puts that step after the view's own key handling.
 */
#include "ListKeyNavigationWatcher.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>

namespace {

bool movesTheHighlight(const QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    switch (static_cast<const QKeyEvent*>(event)->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace

ListKeyNavigationWatcher::ListKeyNavigationWatcher(QComboBox* list, std::function<void()> action)
    : QObject(list->view()), list_(list), action_(std::move(action)) {
    afterKey_.setSingleShot(true);
    afterKey_.setInterval(0);
    connect(&afterKey_, &QTimer::timeout, this, &ListKeyNavigationWatcher::takeHighlightedEntry);
    list->view()->installEventFilter(this);
}

bool ListKeyNavigationWatcher::eventFilter(QObject*, QEvent* event) {
    // The view moves its highlight once it has the key; the entry is taken after that.
    if (movesTheHighlight(event))
        afterKey_.start();
    // Never consumes the key, so the view still moves its highlight.
    return false;
}

void ListKeyNavigationWatcher::takeHighlightedEntry() {
    const int row = list_->view()->currentIndex().row();
    // No highlighted row, or the row already chosen, runs nothing; for example, Home while row 0
    // is current leaves the action unrun.
    if (row < 0 || row == list_->currentIndex())
        return;
    list_->setCurrentIndex(row);
    action_();
}
