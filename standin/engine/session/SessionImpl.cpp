#include "engine/session/SessionImpl.h"

#include "engine/values/SqliteFunctions.h"
#include "engine/values/ValueConversion.h"
#include "storage/TextCollation.h"

#include <algorithm>
#include <ctime>
#include <sqlite3.h>
#include <thread>
#include <utility>

namespace standin::engine {

namespace {

// How often a running SQLite statement looks for a cancel, in virtual machine steps.
constexpr int kProgressSteps = 1000;
// How long a statement waits for another session's lock before it gives up.
constexpr auto kLockWait = std::chrono::seconds(60);
constexpr auto kLockPoll = std::chrono::milliseconds(5);
// What a request waiting for another session's lock shows: SQLite's lock does not tell its
// mode, and the writer's is the one a long wait is usually for.
constexpr const char* kLockWaitType = "LCK_M_X";

constexpr const char* kAwaitingCommand = "AWAITING COMMAND";

std::int64_t millisecondsBetween(std::chrono::steady_clock::time_point from,
                                 std::chrono::steady_clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Processor time a thread has used; 0 when the system cannot tell.
std::int64_t cpuMillisecondsOf(pthread_t thread) {
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0;
    return static_cast<std::int64_t>(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
}

} // namespace

SessionImpl::SessionImpl(int spid, std::string loginName, ClientInfo client, std::string database)
    : spid_(spid), loginName_(std::move(loginName)), client_(std::move(client)),
      loginDatabase_(database), loginTime_(currentDateTime()),
      currentDatabase_(std::move(database)), lastBatch_(std::chrono::system_clock::now()) {}

SessionImpl::~SessionImpl() {
    closeConnections();
}

std::string SessionImpl::currentDatabase() const {
    std::lock_guard lock(mutex_);
    return currentDatabase_;
}

void SessionImpl::setCurrentDatabase(const std::string& name) {
    std::lock_guard lock(mutex_);
    currentDatabase_ = name;
}

void SessionImpl::requestCancel() {
    std::lock_guard lock(mutex_);
    cancelRequested_ = true;
    wake_.notify_all();
}

void SessionImpl::clearCancel() {
    // A killed session stays cancelled: nothing more may run on it.
    if (!killed_)
        cancelRequested_ = false;
}

void SessionImpl::setTerminateHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    terminateHook_ = std::move(hook);
}

void SessionImpl::reset(bool keepTransaction) {
    if (!keepTransaction && transactionCount > 0)
        rollbackTransaction();
    setOptions({});
    DateAndTextSettings fresh;
    fresh.setLanguage(*loginLanguage_);
    setDateAndText(fresh);
    lastRowCount = 0;
    lastError = 0;
    lastIdentity = Null{};
    setCurrentDatabase(loginDatabase_);
}

void SessionImpl::enterModule() {
    optionsOutside_.push_back({options_, dateAndText_});
}

void SessionImpl::leaveModule() {
    if (optionsOutside_.empty())
        return;
    setOptions(optionsOutside_.back().options);
    setDateAndText(optionsOutside_.back().dateAndText);
    optionsOutside_.pop_back();
}

void SessionImpl::setOptions(const SessionOptions& options) {
    std::lock_guard lock(mutex_);
    options_ = options;
}

void SessionImpl::setDateAndText(const DateAndTextSettings& settings) {
    std::lock_guard lock(mutex_);
    dateAndText_ = settings;
}

void SessionImpl::kill() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        killed_ = true;
        cancelRequested_ = true;
        status_ = "killed";
        command_ = "KILLED/ROLLBACK";
        hook = terminateHook_;
        wake_.notify_all();
    }
    if (hook)
        hook();
}

bool SessionImpl::sleepFor(std::chrono::milliseconds duration, const char* waitType) {
    if (waitType)
        beginWait(waitType);
    bool slept;
    {
        std::unique_lock lock(mutex_);
        slept = !wake_.wait_for(lock, duration, [this] { return cancelRequested_.load(); });
    }
    if (waitType)
        endWait();
    return slept;
}

void SessionImpl::beginWait(const char* waitType) {
    std::lock_guard lock(mutex_);
    waitType_ = waitType;
    waitStarted_ = std::chrono::steady_clock::now();
}

void SessionImpl::endWait() {
    waitingForLock_.store(false, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    waitType_.clear();
}

bool SessionImpl::isSysadmin() const {
    return storage::equalText(loginName_, "sa");
}

SessionActivity SessionImpl::activity() const {
    std::lock_guard lock(mutex_);
    return {status_,
            command_,
            currentDatabase_,
            loginTime_,
            dateTimeText(lastBatch_),
            openTransactions_.load(),
            workers_.load(),
            options_,
            dateAndText_};
}

std::optional<RequestActivity> SessionImpl::request() const {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    // Until its first statement starts, a batch is still only arriving.
    if (!inBatch_ || command_ == kAwaitingCommand)
        return std::nullopt;
    RequestActivity request;
    request.startTime = dateTimeText(lastBatch_);
    request.status = waitType_.empty() ? "running" : "suspended";
    request.command = command_;
    request.database = currentDatabase_;
    request.waitType = waitType_;
    request.waitMs = waitType_.empty() ? 0 : millisecondsBetween(waitStarted_, now);
    request.openTransactions = openTransactions_.load();
    request.progress = progress_.estimate();
    // The batch's thread lives at least until the batch ends, which this lock holds off.
    request.cpuMs = cpuMillisecondsOf(batchThread_);
    request.elapsedMs = millisecondsBetween(batchStarted_, now);
    request.options = options_;
    return request;
}

void SessionImpl::beginBatch() {
    auto now = std::chrono::system_clock::now();
    std::lock_guard lock(mutex_);
    if (killed_)
        return;
    status_ = "runnable";
    lastBatch_ = now;
    batchStarted_ = std::chrono::steady_clock::now();
    batchThread_ = pthread_self();
    inBatch_ = true;
}

void SessionImpl::setCommand(const std::string& command) {
    progress_.clear();
    if (waitingForLock_.load(std::memory_order_relaxed))
        endWait();
    std::lock_guard lock(mutex_);
    if (!killed_)
        command_ = command;
}

void SessionImpl::endBatch() {
    openTransactions_ = transactionCount;
    progress_.clear();
    waitingForLock_.store(false, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    inBatch_ = false;
    waitType_.clear();
    if (killed_)
        return;
    status_ = "sleeping";
    command_ = kAwaitingCommand;
}

int SessionImpl::onProgress(void* session) {
    auto self = static_cast<SessionImpl*>(session);
    // Running again: a lock wait before has ended.
    if (self->waitingForLock_.load(std::memory_order_relaxed))
        self->endWait();
    // SQLite asks once more as a statement returns, after its commit: a cancel then would report
    // committed work as rolled back.
    if (self->commitStands_.load(std::memory_order_relaxed))
        return 0;
    return self->cancelRequested() ? 1 : 0;
}

int SessionImpl::onBusy(void* waiter, int attempts) {
    const auto& wait = *static_cast<LockWaiter*>(waiter);
    SessionImpl* self = wait.session;
    if (self->cancelRequested() || attempts * kLockPoll >= self->options_.lockWait(kLockWait)) {
        self->endWait();
        return 0;
    }
    if (self->writeLocks_ && !self->writeLocks_->mayWait(self->spid_, wait.dbid)) {
        self->deadlocked_ = true;
        self->endWait();
        return 0;
    }
    if (!self->waitingForLock_.exchange(true, std::memory_order_relaxed))
        self->beginWait(kLockWaitType);
    return self->sleepFor(kLockPoll) ? 1 : 0;
}

void SessionImpl::takeWriteLock(int dbid) {
    if (transactionCount == 0 || wroteTo(dbid))
        return;
    storage::SqliteConnection* connection = openConnection(dbid);
    if (!connection)
        return;
    connection->exec("BEGIN IMMEDIATE");
    writtenDatabases_.push_back(dbid);
    if (writeLocks_)
        writeLocks_->held(dbid, spid_);
}

void SessionImpl::commitTransaction() {
    // Each database commits on its own; the write locks held to the end mean no other
    // session sees one committed and another not yet.
    for (int dbid : writtenDatabases_)
        if (storage::SqliteConnection* connection = openConnection(dbid))
            connection->exec("COMMIT");
    forgetTransaction();
}

namespace {

// Savepoints live in SQLite under names of their place in the list, which hold any name the
// client chose and let duplicates stand, as SQL Server lets them.
std::string savepointName(std::size_t index) {
    return "savepoint_" + std::to_string(index);
}

} // namespace

void SessionImpl::saveTransaction(const std::string& name) {
    for (int dbid : writtenDatabases_)
        if (storage::SqliteConnection* connection = openConnection(dbid))
            connection->exec("SAVEPOINT " + savepointName(savepoints.size()));
    savepoints.push_back({name, writtenDatabases_.size()});
}

void SessionImpl::rollbackToSavepoint(std::size_t index) {
    const std::size_t holding = savepoints[index].databasesHolding;
    for (std::size_t i = 0; i < holding; ++i)
        if (storage::SqliteConnection* connection = openConnection(writtenDatabases_[i]))
            connection->exec("ROLLBACK TO " + savepointName(index));
    rollbackDatabasesFrom(holding);
    savepoints.resize(index + 1); // the later ones went with the work after this one
}

void SessionImpl::rollbackDatabasesFrom(std::size_t first) {
    for (std::size_t i = first; i < writtenDatabases_.size(); ++i) {
        const int dbid = writtenDatabases_[i];
        storage::SqliteConnection* connection = openConnection(dbid);
        if (connection && connection->inTransaction())
            connection->exec("ROLLBACK");
        if (writeLocks_)
            writeLocks_->released(dbid, spid_);
    }
    writtenDatabases_.resize(std::min(first, writtenDatabases_.size()));
}

void SessionImpl::lockWaitEnded() {
    if (writeLocks_)
        writeLocks_->waitEnded(spid_);
}

bool SessionImpl::takeDeadlock() {
    return std::exchange(deadlocked_, false);
}

// The kill and the commit take the same lock, so one of them comes first: a kill before the
// commit turns it into a rollback, and a commit before the kill stands.
int SessionImpl::onCommit(void* session) {
    auto self = static_cast<SessionImpl*>(session);
    std::lock_guard lock(self->mutex_);
    if (self->killed_)
        return 1;
    self->commitStands_.store(true, std::memory_order_relaxed);
    return 0;
}

int SessionImpl::onStatementStart(unsigned, void* session, void*, void*) {
    static_cast<SessionImpl*>(session)->commitStands_.store(false, std::memory_order_relaxed);
    return 0;
}

namespace {

// SQLite counts the limit in pages of the file's own size; a file already past it keeps its
// size and grows no further.
void limitDataSize(storage::SqliteConnection& connection, std::int64_t bytes) {
    auto pageSize = connection.prepare("PRAGMA main.page_size");
    pageSize.step();
    const std::int64_t pages = bytes / std::max<std::int64_t>(pageSize.columnInt(0), 1);
    connection.exec("PRAGMA main.max_page_count = " + std::to_string(pages));
}

} // namespace

storage::SqliteConnection& SessionImpl::connectionFor(const storage::DatabaseInfo& database) {
    for (Handle& handle : handles_)
        if (handle.dbid == database.dbid && handle.generation == database.generation)
            return *handle.connection;
    std::erase_if(handles_, [&](const Handle& h) { return h.dbid == database.dbid; });
    auto connection = std::make_unique<storage::SqliteConnection>(
        database.dataFile().path, storage::SqliteConnection::Mode::OpenExisting);
    registerSqlFunctions(connection->handle(), *serverPaths_);
    sqlite3_progress_handler(connection->handle(), kProgressSteps, onProgress, this);
    auto waiter = std::make_unique<LockWaiter>(LockWaiter{this, database.dbid});
    sqlite3_busy_handler(connection->handle(), onBusy, waiter.get());
    sqlite3_commit_hook(connection->handle(), onCommit, this);
    sqlite3_trace_v2(connection->handle(), SQLITE_TRACE_STMT, onStatementStart, this);
    if (dataSizeLimit_ > 0)
        limitDataSize(*connection, dataSizeLimit_);
    handles_.push_back(
        {database.dbid, database.generation, std::move(connection), std::move(waiter)});
    return *handles_.back().connection;
}

storage::SqliteConnection* SessionImpl::openConnection(int dbid) {
    for (Handle& handle : handles_)
        if (handle.dbid == dbid)
            return handle.connection.get();
    return nullptr;
}

bool SessionImpl::syncTransactionState() {
    const bool ended = std::ranges::any_of(writtenDatabases_, [&](int dbid) {
        storage::SqliteConnection* connection = openConnection(dbid);
        return connection && !connection->inTransaction();
    });
    if (ended)
        rollbackTransaction(); // what the other databases hold goes with it
    return ended;
}

void SessionImpl::rollbackTransaction() {
    rollbackDatabasesFrom(0);
    forgetTransaction();
}

void SessionImpl::forgetTransaction() {
    if (writeLocks_)
        for (int dbid : writtenDatabases_)
            writeLocks_->released(dbid, spid_);
    writtenDatabases_.clear();
    transactionCount = 0;
    transactionName.clear();
    savepoints.clear();
    uncommittable = false;
}

void SessionImpl::closeConnections() {
    handles_.clear();
    forgetTransaction();
}

void SessionImpl::dropStaleConnections(const storage::Catalog& catalog) {
    auto stale = [&](const Handle& handle) {
        auto database = catalog.find(handle.dbid);
        return !database || database->generation != handle.generation;
    };
    const bool transactionLost = std::ranges::any_of(
        handles_, [&](const Handle& handle) { return stale(handle) && wroteTo(handle.dbid); });
    if (transactionLost)
        rollbackTransaction(); // part of it went with the files: none of it stands
    std::erase_if(handles_, stale);
}

} // namespace standin::engine
