#pragma once

#include "engine/interface/Session.h"
#include "engine/session/RequestProgress.h"
#include "engine/session/SessionOptions.h"
#include "engine/session/WriteLocks.h"
#include "engine/values/DateAndTextSettings.h"
#include "engine/values/ServerPaths.h"
#include "storage/Catalog.h"
#include "storage/Sqlite.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

namespace standin::engine {

// What sysprocesses shows of a session.
struct SessionActivity {
    std::string status;  // "sleeping", "runnable", "killed"
    std::string command; // "AWAITING COMMAND", "SELECT", ...
    std::string database;
    std::string loginTime;
    std::string lastBatch;
    int openTransactions = 0;
    int workers = 0; // threads the running statement uses besides the session's own
    SessionOptions options;
    DateAndTextSettings dateAndText;
};

// What sys.dm_exec_requests shows of a session's running batch.
struct RequestActivity {
    std::string startTime; // datetime text
    std::string status;    // "running", "suspended" while it waits
    std::string command;
    std::string database;
    std::string waitType; // empty when not waiting
    std::int64_t waitMs = 0;
    int openTransactions = 0;
    RequestProgress::Estimate progress;
    std::int64_t cpuMs = 0;
    std::int64_t elapsedMs = 0;
    SessionOptions options;
};

// One login's session. The public Session members are safe from any thread; the rest is
// used by the thread running the session's batch, except where noted.
class SessionImpl final : public Session {
public:
    SessionImpl(int spid, std::string loginName, ClientInfo client, std::string database);
    ~SessionImpl() override;

    int spid() const override { return spid_; }
    std::string currentDatabase() const override;
    void requestCancel() override;
    void clearCancel() override;
    void setTerminateHook(std::function<void()> hook) override;

    const std::string& loginName() const { return loginName_; }
    const ClientInfo& client() const { return client_; }
    void setCurrentDatabase(const std::string& name);

    bool cancelRequested() const { return cancelRequested_.load(); }
    bool killed() const override { return killed_.load(); }
    // Any thread: cancels the running statement, marks the session killed and closes its
    // connection through the terminate hook. Work not committed yet is rolled back, when it
    // reaches its commit or when the engine ends the session; work committed before stays.
    void kill();
    // Waits for the duration; false when a cancel cut the wait short. With a wait type the
    // request shows as suspended on it meanwhile.
    bool sleepFor(std::chrono::milliseconds duration, const char* waitType = nullptr);
    // The sysadmin role, which holds VIEW SERVER STATE: its one member is the login sa.
    bool isSysadmin() const;

    SessionActivity activity() const; // any thread
    // The running batch; none while the session is idle. Any thread, never waiting for the
    // batch's statement.
    std::optional<RequestActivity> request() const;
    // Where the running statement reports how far it has got.
    RequestProgress& progress() { return progress_; }
    // The running statement's worker threads besides the session's own (StatementWorkers).
    void addWorkers(int count) { workers_ += count; }
    void beginBatch();
    // A new statement of the batch: its command, and no progress of the one before.
    void setCommand(const std::string& command);
    void endBatch();

    // The session's own SQLite connection to a database, opened on first use and reopened
    // when the catalog says the files behind it changed.
    storage::SqliteConnection& connectionFor(const storage::DatabaseInfo& database);
    // The handle already open on a database, if any.
    storage::SqliteConnection* openConnection(int dbid);
    // After a failed or cancelled statement: SQLite may have ended the transaction itself.
    // True when it had.
    bool syncTransactionState();
    // Rolls back the open transaction, savepoints and all.
    void rollbackTransaction();
    // After the transaction ended: no depth, names or savepoints left.
    void forgetTransaction();
    // Closes every handle, rolling back whatever they had open.
    void closeConnections();
    // Closes handles on databases that are gone or changed since they were opened.
    void dropStaleConnections(const storage::Catalog& catalog);

    int transactionDepth() const override { return transactionCount; }
    std::string language() const override { return std::string(dateAndText_.language->name); }
    void reset(bool keepTransaction) override;
    void enterModule() override;
    void leaveModule() override;
    // The session's SET options. Only its own thread changes them; others read them through
    // activity().
    const SessionOptions& options() const { return options_; }
    void setOptions(const SessionOptions& options);
    // Its LANGUAGE, DATEFORMAT, DATEFIRST and TEXTSIZE, kept as the SET options are.
    const DateAndTextSettings& dateAndText() const { return dateAndText_; }
    void setDateAndText(const DateAndTextSettings& settings);

    // Where the session tells which write lock it holds and waits for; set once at login.
    void setWriteLocks(WriteLocks* locks) { writeLocks_ = locks; }
    // The server's paths, which its statements' functions read the machine through; set once
    // at login.
    void setServerPaths(const ServerPaths* paths) { serverPaths_ = paths; }
    // Express's limit: no data file the session writes grows past so many bytes (SQLite then
    // fails with SQLITE_FULL). Set once at login; 0 for none.
    void setDataSizeLimit(std::int64_t bytes) { dataSizeLimit_ = bytes; }
    // The language the login asked for, the session's from the start and after each reset.
    // Set once at login.
    void setLoginLanguage(const Language& language) {
        loginLanguage_ = &language;
        dateAndText_.setLanguage(language);
    }
    // The transaction's first write to a database: that database's write lock, held to the
    // transaction's end. Until then the transaction's reads lock nothing beyond their
    // statement, so an idle transaction stops no one. The connection must be open. Throws
    // SqliteError when the lock cannot be had.
    void takeWriteLock(int dbid);
    // Commits what the transaction wrote, in every database, and ends it.
    void commitTransaction();
    // Back to the savepoint: databases written before it go back to it, those first written
    // after it lose all the transaction's work and their write lock.
    void rollbackToSavepoint(std::size_t index);
    // Marks a savepoint in every database written so far.
    void saveTransaction(const std::string& name);
    // After a statement: it waits for no lock any more.
    void lockWaitEnded();
    // Whether the last lock wait ended because waiting could never succeed; asking clears it.
    bool takeDeadlock();

    // Nesting level of BEGIN TRAN.
    int transactionCount = 0;
    std::string transactionName; // the outermost BEGIN's: ROLLBACK may name it
    // An error under XACT_ABORT inside TRY: only a rollback may end the transaction.
    bool uncommittable = false;
    struct Savepoint {
        std::string name;
        // How many of the written databases (oldest first) hold it in SQLite: those written
        // before it was made.
        std::size_t databasesHolding = 0;
    };
    std::vector<Savepoint> savepoints; // oldest first
    std::int64_t lastRowCount = 0;
    int lastError = 0; // @@ERROR: the number of the last statement's error, 0 after a success
    Value lastIdentity = Null{}; // the last value an identity column gave this session

private:
    bool wroteTo(int dbid) const {
        return std::ranges::find(writtenDatabases_, dbid) != writtenDatabases_.end();
    }
    // Rolls back and unlocks the written databases from `first` on.
    void rollbackDatabasesFrom(std::size_t first);

    // The SET options of the callers of the modules running, innermost last.
    struct OptionsOutside {
        SessionOptions options;
        DateAndTextSettings dateAndText;
    };
    std::vector<OptionsOutside> optionsOutside_;
    // The language the login asked for: a reset goes back to it.
    const Language* loginLanguage_ = &defaultLanguage();

    // The databases the open transaction wrote to, in the order of their first write; each
    // one's connection holds a SQLite transaction and the database's write lock.
    std::vector<int> writtenDatabases_;

    // What the busy handler of one handle needs: whose wait it is, and for which database.
    struct LockWaiter {
        SessionImpl* session = nullptr;
        int dbid = 0;
    };
    struct Handle {
        int dbid = 0;
        std::uint64_t generation = 0;
        std::unique_ptr<storage::SqliteConnection> connection;
        std::unique_ptr<LockWaiter> waiter;
    };

    static int onProgress(void* session);
    static int onBusy(void* waiter, int attempts);
    static int onCommit(void* session);
    static int onStatementStart(unsigned event, void* session, void* statement, void* text);
    void beginWait(const char* waitType);
    void endWait();

    const int spid_;
    const std::string loginName_;
    const ClientInfo client_;
    const std::string loginDatabase_;
    const std::string loginTime_;

    mutable std::mutex mutex_; // guards the fields below and the wait
    std::condition_variable wake_;
    std::string currentDatabase_;
    SessionOptions options_;
    DateAndTextSettings dateAndText_;
    std::string status_ = "sleeping";
    std::string command_ = "AWAITING COMMAND";
    std::string waitType_; // empty while not waiting
    std::chrono::steady_clock::time_point waitStarted_;
    std::chrono::steady_clock::time_point batchStarted_;
    bool inBatch_ = false;
    pthread_t batchThread_{}; // the thread running the batch, for its processor time
    // Formatted only when sysprocesses asks: a batch should not pay for it.
    std::chrono::system_clock::time_point lastBatch_;
    std::function<void()> terminateHook_;

    std::atomic<bool> cancelRequested_{false};
    std::atomic<bool> killed_{false};
    // From a commit the kill let through until the connection's next statement starts.
    std::atomic<bool> commitStands_{false};
    std::atomic<int> openTransactions_{0};
    std::atomic<int> workers_{0};
    std::atomic<bool> waitingForLock_{false};
    RequestProgress progress_;

    std::vector<Handle> handles_;
    WriteLocks* writeLocks_ = nullptr;
    const ServerPaths* serverPaths_ = nullptr;
    std::int64_t dataSizeLimit_ = 0;
    bool deadlocked_ = false;
};

// Counts a statement's worker threads on its session while it lives: sysprocesses lists
// each as a row of the session's own, as SQL Server lists a parallel statement's workers.
class StatementWorkers {
public:
    StatementWorkers(SessionImpl& session, int count) : session_(session), count_(count) {
        session_.addWorkers(count_);
    }
    ~StatementWorkers() { session_.addWorkers(-count_); }
    StatementWorkers(const StatementWorkers&) = delete;
    StatementWorkers& operator=(const StatementWorkers&) = delete;

private:
    SessionImpl& session_;
    const int count_;
};

} // namespace standin::engine
