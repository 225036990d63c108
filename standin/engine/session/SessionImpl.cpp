#include "engine/session/SessionImpl.h"

#include "engine/values/SqliteFunctions.h"
#include "engine/values/ValueConversion.h"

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
    setOptions.clear();
    lastRowCount = 0;
    lastError = 0;
    lastIdentity = Null{};
    setCurrentDatabase(loginDatabase_);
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

bool SessionImpl::sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, duration, [this] { return cancelRequested_.load(); });
}

SessionActivity SessionImpl::activity() const {
    std::lock_guard lock(mutex_);
    return {status_,
            command_,
            currentDatabase_,
            loginTime_,
            dateTimeText(lastBatch_),
            openTransactions_.load(),
            workers_.load()};
}

void SessionImpl::beginBatch() {
    auto now = std::chrono::system_clock::now();
    std::lock_guard lock(mutex_);
    if (killed_)
        return;
    status_ = "runnable";
    lastBatch_ = now;
}

void SessionImpl::setCommand(const std::string& command) {
    std::lock_guard lock(mutex_);
    if (!killed_)
        command_ = command;
}

void SessionImpl::endBatch() {
    openTransactions_ = transactionCount;
    std::lock_guard lock(mutex_);
    if (killed_)
        return;
    status_ = "sleeping";
    command_ = "AWAITING COMMAND";
}

int SessionImpl::onProgress(void* session) {
    return static_cast<SessionImpl*>(session)->cancelRequested() ? 1 : 0;
}

int SessionImpl::onBusy(void* waiter, int attempts) {
    const auto& wait = *static_cast<LockWaiter*>(waiter);
    SessionImpl* self = wait.session;
    if (self->cancelRequested() || attempts * kLockPoll >= kLockWait)
        return 0;
    if (self->writeLocks_ && !self->writeLocks_->mayWait(self->spid_, wait.dbid)) {
        self->deadlocked_ = true;
        return 0;
    }
    return self->sleepFor(kLockPoll) ? 1 : 0;
}

void SessionImpl::takeWriteLock() {
    if (transactionCount == 0 || transactionWrote)
        return;
    storage::SqliteConnection* connection = openConnection(transactionDbid);
    if (!connection)
        return;
    connection->exec("BEGIN IMMEDIATE");
    transactionWrote = true;
    if (writeLocks_)
        writeLocks_->held(transactionDbid, spid_);
}

void SessionImpl::undoWrites() {
    if (!transactionWrote)
        return;
    storage::SqliteConnection* connection = openConnection(transactionDbid);
    if (connection && connection->inTransaction())
        connection->exec("ROLLBACK");
    transactionWrote = false;
    if (writeLocks_)
        writeLocks_->released(transactionDbid, spid_);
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
    return self->killed_ ? 1 : 0;
}

storage::SqliteConnection& SessionImpl::connectionFor(const storage::DatabaseInfo& database) {
    for (Handle& handle : handles_)
        if (handle.dbid == database.dbid && handle.generation == database.generation)
            return *handle.connection;
    std::erase_if(handles_, [&](const Handle& h) { return h.dbid == database.dbid; });
    auto connection = std::make_unique<storage::SqliteConnection>(
        database.dataFile().path, storage::SqliteConnection::Mode::OpenExisting);
    registerSqlFunctions(connection->handle());
    sqlite3_progress_handler(connection->handle(), kProgressSteps, onProgress, this);
    auto waiter = std::make_unique<LockWaiter>(LockWaiter{this, database.dbid});
    sqlite3_busy_handler(connection->handle(), onBusy, waiter.get());
    sqlite3_commit_hook(connection->handle(), onCommit, this);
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
    storage::SqliteConnection* connection = openConnection(transactionDbid);
    if (!transactionWrote || (connection && connection->inTransaction()))
        return false;
    forgetTransaction();
    return true;
}

void SessionImpl::rollbackTransaction() {
    storage::SqliteConnection* connection = openConnection(transactionDbid);
    forgetTransaction();
    if (connection && connection->inTransaction())
        connection->exec("ROLLBACK");
}

void SessionImpl::forgetTransaction() {
    if (transactionWrote && writeLocks_)
        writeLocks_->released(transactionDbid, spid_);
    transactionWrote = false;
    transactionCount = 0;
    transactionDbid = 0;
    transactionName.clear();
    savepoints.clear();
}

void SessionImpl::closeConnections() {
    handles_.clear();
    forgetTransaction();
}

void SessionImpl::dropStaleConnections(const storage::Catalog& catalog) {
    std::erase_if(handles_, [&](const Handle& handle) {
        auto database = catalog.find(handle.dbid);
        bool stale = !database || database->generation != handle.generation;
        if (stale && handle.dbid == transactionDbid)
            forgetTransaction(); // the transaction went with the files
        return stale;
    });
}

} // namespace standin::engine
