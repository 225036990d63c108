#include "engine/session/SessionRegistry.h"

#include "storage/TextCollation.h"

#include <algorithm>

namespace standin::engine {

std::shared_ptr<SessionImpl> SessionRegistry::add(std::string loginName, ClientInfo client,
                                                  std::string database) {
    std::lock_guard lock(mutex_);
    int spid = kFirstUserSpid;
    while (std::any_of(sessions_.begin(), sessions_.end(),
                       [&](const auto& session) { return session->spid() == spid; }))
        ++spid;
    auto session = std::make_shared<SessionImpl>(spid, std::move(loginName), std::move(client),
                                                 std::move(database));
    sessions_.push_back(session);
    return session;
}

void SessionRegistry::remove(int spid) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(sessions_, [&](const auto& session) { return session->spid() == spid; });
    }
    changed_.notify_all();
}

std::shared_ptr<SessionImpl> SessionRegistry::find(int spid) const {
    std::lock_guard lock(mutex_);
    for (const auto& session : sessions_)
        if (session->spid() == spid)
            return session;
    return nullptr;
}

std::vector<std::shared_ptr<SessionImpl>> SessionRegistry::all() const {
    std::lock_guard lock(mutex_);
    return sessions_;
}

std::vector<std::shared_ptr<SessionImpl>>
SessionRegistry::usingDatabase(const std::string& database) const {
    std::vector<std::shared_ptr<SessionImpl>> result;
    for (const auto& session : all())
        if (storage::equalText(session->currentDatabase(), database))
            result.push_back(session);
    return result;
}

bool SessionRegistry::waitUntil(const std::function<bool()>& condition,
                                std::chrono::milliseconds timeout,
                                const std::function<bool()>& cancelled) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
        lock.unlock();
        bool done = condition();
        lock.lock();
        if (done)
            return true;
        if (cancelled() || std::chrono::steady_clock::now() >= deadline)
            return false;
        // Short slices: a cancel arrives without notifying this condition variable.
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

} // namespace standin::engine
