#pragma once

#include <chrono>
#include <cstdint>

namespace standin::engine {

// The numbers sys.dm_exec_sessions.transaction_isolation_level shows.
enum class IsolationLevel : std::uint8_t {
    ReadUncommitted = 1,
    ReadCommitted = 2,
    RepeatableRead = 3,
    Serializable = 4,
    Snapshot = 5,
};

// The SET options a session can change. The ANSI options are not here: the stand-in always
// behaves as a session that has them as drivers set them at login, and refuses the others.
struct SessionOptions {
    bool noCount = false;
    bool implicitTransactions = false;
    bool xactAbort = false;
    bool arithAbort = false;
    bool cursorCloseOnCommit = false; // no cursor stays open past a batch, so either holds
    std::int64_t rowCount = 0;        // SET ROWCOUNT: 0 for no limit
    IsolationLevel isolation = IsolationLevel::ReadCommitted;
    std::int64_t lockTimeoutMs = -1; // -1: as long as the server lets a lock wait

    // Every option SET ANSI_DEFAULTS ON turns on is on.
    bool ansiDefaults() const { return implicitTransactions && cursorCloseOnCommit; }
    // @@OPTIONS: SQL Server's user-options bits.
    std::int64_t optionBits() const;
    // How long a lock may be waited for, at most `longest`.
    std::chrono::milliseconds lockWait(std::chrono::milliseconds longest) const;
};

} // namespace standin::engine
