#include "storage/Sqlite.h"

#include "storage/PageChecksumVfs.h"
#include "storage/TextCollation.h"

#include <sqlite3.h>

namespace standin::storage {

namespace {

// Other sessions hold locks for the length of one statement or transaction; waiting for them
// is SQL Server's behaviour too. The busy handler installed by the engine may end it earlier.
constexpr int kBusyTimeoutMs = 60'000;

// Texts differ mostly in table and column names (values are bound), so a session reuses few.
constexpr std::size_t kMaxCachedStatements = 64;

} // namespace

SqliteConnection::SqliteConnection(const std::filesystem::path& path, Mode mode) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    if (mode == Mode::Create)
        flags |= SQLITE_OPEN_CREATE;
    installPageChecksums();
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError(code, message);
    }
    sqlite3_extended_result_codes(db_, 1);
    // Database files come from anywhere (attach, restore): SQLite's defences for files it did
    // not write. No schema writes or corrupting pragmas, no function of ours run from a
    // schema object, and every cell checked against its page.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    registerCollation(db_);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    try {
        exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA foreign_keys=OFF; "
             "PRAGMA cell_size_check=ON;");
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

SqliteConnection::~SqliteConnection() {
    for (auto& [sql, cached] : cache_)
        sqlite3_finalize(cached.statement);
    // Other statements are finalized by their owners first; close_v2 copes with stragglers.
    sqlite3_close_v2(db_);
}

void SqliteConnection::throwLastError() const {
    throw SqliteError(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

void SqliteConnection::exec(const std::string& sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw SqliteError(sqlite3_extended_errcode(db_), message);
    }
}

SqliteStatement SqliteConnection::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK)
        throwLastError();
    return SqliteStatement(*this, statement);
}

SqliteStatement SqliteConnection::prepareCached(const std::string& sql) {
    auto found = cache_.find(sql);
    if (found != cache_.end()) {
        if (found->second.inUse)
            return prepare(sql);
        found->second.inUse = true;
        return SqliteStatement(*this, found->second.statement, &found->second.inUse);
    }
    if (cache_.size() >= kMaxCachedStatements) {
        std::erase_if(cache_, [](const auto& entry) {
            if (entry.second.inUse)
                return false;
            sqlite3_finalize(entry.second.statement);
            return true;
        });
    }
    SqliteStatement fresh = prepare(sql);
    CachedStatement& cached = cache_[sql];
    cached = {fresh.statement_, true};
    fresh.statement_ = nullptr;
    return SqliteStatement(*this, cached.statement, &cached.inUse);
}

bool SqliteConnection::inTransaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

std::int64_t SqliteConnection::changes() const {
    return sqlite3_changes64(db_);
}

SqliteStatement::~SqliteStatement() {
    if (!cachedInUse_) {
        sqlite3_finalize(statement_);
        return;
    }
    reset();
    *cachedInUse_ = false;
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : connection_(other.connection_), statement_(other.statement_),
      cachedInUse_(other.cachedInUse_) {
    other.statement_ = nullptr;
    other.cachedInUse_ = nullptr;
}

void SqliteStatement::bind(int index, const Value& value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<Null>(value)) {
        rc = sqlite3_bind_null(statement_, index);
    } else if (auto integer = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(statement_, index, *integer);
    } else if (auto real = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(statement_, index, *real);
    } else {
        const std::string& text = std::get<std::string>(value);
        rc = sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        connection_->throwLastError();
}

void SqliteStatement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool SqliteStatement::step() {
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    connection_->throwLastError();
}

int SqliteStatement::columnCount() const {
    return sqlite3_column_count(statement_);
}

Value SqliteStatement::column(int index) const {
    switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_NULL:
        return Null{};
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(statement_, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement_, index);
    default:
        return columnText(index);
    }
}

std::int64_t SqliteStatement::columnInt(int index) const {
    return sqlite3_column_int64(statement_, index);
}

std::string SqliteStatement::columnText(int index) const {
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    int size = sqlite3_column_bytes(statement_, index);
    return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

std::string quoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace standin::storage
