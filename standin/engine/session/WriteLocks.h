#pragma once

#include <map>
#include <mutex>

namespace standin::engine {

// Which session's transaction holds each database's write lock, and which database each
// session waits to write to: enough to see a wait that can only end when the waiter's own
// transaction ends, which SQL Server calls a deadlock.
class WriteLocks {
public:
    void held(int dbid, int spid);
    void released(int dbid, int spid);
    // false when the wait would close a circle: the caller is the deadlock's victim.
    bool mayWait(int spid, int dbid);
    void waitEnded(int spid);

private:
    std::mutex mutex_;
    std::map<int, int> holders_; // database id to session id
    std::map<int, int> waits_;   // session id to database id
};

} // namespace standin::engine
