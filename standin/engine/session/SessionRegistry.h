#pragma once

#include "engine/session/SessionImpl.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace standin::engine {

// The live user sessions by spid (from 51, the lowest free one). Thread-safe.
class SessionRegistry {
public:
    static constexpr int kFirstUserSpid = 51;

    std::shared_ptr<SessionImpl> add(std::string loginName, ClientInfo client,
                                     std::string database);
    void remove(int spid);
    std::shared_ptr<SessionImpl> find(int spid) const;
    std::vector<std::shared_ptr<SessionImpl>> all() const;
    // Sessions whose current database is the named one (case-insensitive).
    std::vector<std::shared_ptr<SessionImpl>> usingDatabase(const std::string& database) const;

    // Waits until condition holds, re-checking whenever a session ends, or until the
    // time is up or cancelled() turns true. Returns whether the condition held.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                   const std::function<bool()>& cancelled);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<SessionImpl>> sessions_;
};

} // namespace standin::engine
