#include "ModalWidgets.h"

#include <QApplication>
#include <QTimer>

namespace {

QTimer* pendingPoll = nullptr;

} // namespace

void onNextModal(std::function<void(QWidget*)> action) {
    delete pendingPoll;
    pendingPoll = new QTimer;
    QObject::connect(pendingPoll, &QTimer::timeout, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        pendingPoll->stop();
        pendingPoll->deleteLater();
        pendingPoll = nullptr;
        action(modal);
    });
    pendingPoll->start(10);
}

bool modalActionPending() {
    return pendingPoll != nullptr;
}
