#pragma once

#include "ServerWait.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

class QEventLoop;
class QWidget;

// The one window, if any, whose controls take the user's input while a call is waited
// for: the progress window's stop button. Closing it stays refused.
void setWindowTakingInputDuringCalls(QWidget* window);

// Carries out the data layer's calls to the server on a thread of its own, so that the
// windows go on painting and answering the desktop while the server works: a check, a
// backup or a restore may take minutes, and a desktop offers to kill a program that does
// not answer. The handler that made the call still waits for its end, as before: while
// it waits no user input reaches any window (it is dropped, not kept for later) and the
// mouse shows the busy cursor. Calls that end at once show nothing.
//
// While it exists it is the data layer's wait (setServerWait); one instance, made after
// the application object and gone before it.
class ServerCallThread {
public:
    ServerCallThread();
    ~ServerCallThread();
    ServerCallThread(const ServerCallThread&) = delete;
    ServerCallThread& operator=(const ServerCallThread&) = delete;

    // Runs the call on the thread and returns when it has ended, rethrowing its failure.
    void run(const ServerCall& call);

private:
    void serve();
    void waitWithoutInput(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable callGiven_;
    std::condition_variable callEnded_;
    const ServerCall* call_ = nullptr;
    bool ended_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    QEventLoop* waitingLoop_ = nullptr;
    std::thread thread_;
};
