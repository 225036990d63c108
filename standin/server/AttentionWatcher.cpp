#include "server/AttentionWatcher.h"

#include "tds/Packet.h"

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace standin::server {

namespace {
// Bounds the delay between a client's ATTENTION and the cancel of its statement.
constexpr auto lookInterval = std::chrono::milliseconds(20);
} // namespace

AttentionWatcher::AttentionWatcher() : thread_([this] { loop(); }) {}

AttentionWatcher::~AttentionWatcher() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopping_.notify_all();
    thread_.join();
}

AttentionWatcher::Watch::Watch(AttentionWatcher& watcher, int fd, Session& session, bool encrypted)
    : watcher_(watcher) {
    std::lock_guard lock(watcher_.mutex_);
    entry_ = watcher_.watched_.insert(watcher_.watched_.end(), {fd, &session, encrypted, false});
}

AttentionWatcher::Watch::~Watch() {
    std::lock_guard lock(watcher_.mutex_);
    watcher_.watched_.erase(entry_);
}

void AttentionWatcher::loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_.wait_for(lock, lookInterval, [this] { return stop_; }))
        lookOnce();
}

// Called with the mutex held, so no Watch can end (and its session go) meanwhile.
void AttentionWatcher::lookOnce() {
    if (watched_.empty())
        return;
    std::vector<pollfd> fds;
    for (const auto& w : watched_)
        fds.push_back({w.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 0) <= 0)
        return;
    std::size_t k = 0;
    for (auto& w : watched_) {
        short events = fds[k++].revents;
        if (w.cancelled || events == 0)
            continue;
        std::uint8_t first = 0;
        ssize_t n = ::recv(w.fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
        bool gone = n == 0 || (events & (POLLHUP | POLLERR)) != 0;
        bool attention = n == 1 && (w.encrypted ||
                                    first == static_cast<std::uint8_t>(tds::PacketType::Attention));
        if (gone || attention) {
            w.session->requestCancel();
            w.cancelled = true;
        }
    }
}

} // namespace standin::server
