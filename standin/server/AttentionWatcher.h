#pragma once

#include "engine/interface/Session.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace standin::server {

// Notices a client's ATTENTION while its statement runs on the connection's own thread.
// One thread for the whole server looks, many times a second, at the sockets of the
// statements running at that moment; a short statement thus costs no more than registering
// and leaving, and no hand-off between threads. Bytes are only peeked at: the connection
// reads the ATTENTION packet itself afterwards and acknowledges it.
class AttentionWatcher {
    struct WatchedSocket {
        int fd;
        Session* session;
        bool encrypted;
        bool cancelled;
    };

public:
    AttentionWatcher();
    ~AttentionWatcher();
    AttentionWatcher(const AttentionWatcher&) = delete;
    AttentionWatcher& operator=(const AttentionWatcher&) = delete;

    // Watches one socket for as long as it lives: ATTENTION, or the client going away,
    // cancels the session's statement. Inside TLS the packet type cannot be peeked at; but
    // a client sends nothing else while its request runs, so any byte is its ATTENTION.
    class Watch {
    public:
        Watch(AttentionWatcher& watcher, int fd, Session& session, bool encrypted);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        AttentionWatcher& watcher_;
        std::list<WatchedSocket>::iterator entry_;
    };

private:
    void loop();
    void lookOnce();

    std::mutex mutex_;
    std::list<WatchedSocket> watched_;
    std::condition_variable stopping_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace standin::server
