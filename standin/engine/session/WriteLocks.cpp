#include "engine/session/WriteLocks.h"

namespace standin::engine {

void WriteLocks::held(int dbid, int spid) {
    std::lock_guard lock(mutex_);
    holders_[dbid] = spid;
}

void WriteLocks::released(int dbid, int spid) {
    std::lock_guard lock(mutex_);
    auto holder = holders_.find(dbid);
    if (holder != holders_.end() && holder->second == spid)
        holders_.erase(holder);
}

// Follows holder to the database it waits for, to that one's holder, and so on: a circle
// back to the caller through another session can never untie itself. Each session waits for one
// database at most, so the walk ends within as many steps as there are waits.
bool WriteLocks::mayWait(int spid, int dbid) {
    std::lock_guard lock(mutex_);
    waits_[spid] = dbid;
    int wanted = dbid;
    for (std::size_t step = 0; step <= waits_.size(); ++step) {
        auto holder = holders_.find(wanted);
        if (holder == holders_.end())
            return true;
        if (holder->second == spid) {
            if (step == 0)
                return true; // its own lock: it waits for readers to finish, who will
            waits_.erase(spid);
            return false;
        }
        auto next = waits_.find(holder->second);
        if (next == waits_.end())
            return true;
        wanted = next->second;
    }
    return true;
}

void WriteLocks::waitEnded(int spid) {
    std::lock_guard lock(mutex_);
    waits_.erase(spid);
}

} // namespace standin::engine
