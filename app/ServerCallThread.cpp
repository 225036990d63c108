#include "ServerCallThread.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <stdexcept>

namespace {

// A call that ends within this time is waited for quietly, like a plain function call;
// a person sees no pause this short.
constexpr std::chrono::milliseconds quietWait(100);

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    // Closing the window would end the program under a running restore.
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

QPointer<QWidget>& windowTakingInput() {
    static QPointer<QWidget> window;
    return window;
}

// Input reaches the window's platform window first, then its widgets.
bool takesInput(QObject* receiver, QEvent::Type type) {
    const QWidget* window = windowTakingInput();
    if (window == nullptr || type == QEvent::Close)
        return false;
    if (receiver->isWidgetType())
        return static_cast<QWidget*>(receiver)->window() == window;
    return receiver == window->windowHandle();
}

// Drops every user input to every window while it exists, but for the one window allowed.
class UserInputBlock : public QObject {
public:
    UserInputBlock() { qApp->installEventFilter(this); }
    ~UserInputBlock() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        return isUserInput(event->type()) && !takesInput(receiver, event->type());
    }
};

class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

void setWindowTakingInputDuringCalls(QWidget* window) {
    windowTakingInput() = window;
}

ServerCallThread::ServerCallThread() : thread_([this] { serve(); }) {
    setServerWait([this](const ServerCall& call) { run(call); });
}

ServerCallThread::~ServerCallThread() {
    setServerWait({});
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    callGiven_.notify_one();
    thread_.join();
}

void ServerCallThread::run(const ServerCall& call) {
    std::unique_lock lock(mutex_);
    // One connection serves one call at a time; while a call is waited for no user input
    // arrives, so only a fault in the program can get here.
    if (call_ != nullptr)
        throw std::logic_error("A statement was started while another one was running.");
    call_ = &call;
    ended_ = false;
    failure_ = nullptr;
    callGiven_.notify_one();
    if (!callEnded_.wait_for(lock, quietWait, [this] { return ended_; }))
        waitWithoutInput(lock);
    call_ = nullptr;
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

void ServerCallThread::waitWithoutInput(std::unique_lock<std::mutex>& lock) {
    QEventLoop loop;
    // Registered while the lock is still held since the call was seen running: the thread
    // ends the call only after this, so it finds the loop and quits it (queued, so even a
    // quit sent before exec() starts ends it).
    waitingLoop_ = &loop;
    lock.unlock();
    {
        const BusyCursor cursor;
        const UserInputBlock block;
        loop.exec();
    }
    lock.lock();
    waitingLoop_ = nullptr;
}

void ServerCallThread::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        callGiven_.wait(lock, [this] { return stopping_ || (call_ != nullptr && !ended_); });
        if (stopping_)
            return;
        const ServerCall& call = *call_;
        lock.unlock();
        std::exception_ptr failure;
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        failure_ = failure;
        ended_ = true;
        callEnded_.notify_one();
        if (waitingLoop_ != nullptr)
            QMetaObject::invokeMethod(waitingLoop_, &QEventLoop::quit, Qt::QueuedConnection);
    }
}
