#pragma once

#include "common/Value.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace standin::storage {

// A failure reported by SQLite: its result code and message.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; } // the extended result code
    int primaryCode() const { return code_ & 0xFF; }

private:
    int code_;
};

class SqliteStatement;

// One SQLite connection, opened with the settings every database file of the stand-in uses:
// rollback journal (a database is exactly its two files), synchronous writes, and no
// shared cache. Not thread-safe: one owner at a time.
class SqliteConnection {
public:
    enum class Mode { OpenExisting, Create };

    SqliteConnection(const std::filesystem::path& path, Mode mode);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return db_; }

    void exec(const std::string& sql);
    SqliteStatement prepare(std::string_view sql);
    // Like prepare, but keeps the compiled statement for the next use of the same text:
    // compiling is much of a short statement's time. The statement is reset when the
    // returned one ends; a text still in use (nested) is compiled afresh.
    SqliteStatement prepareCached(const std::string& sql);
    bool inTransaction() const;
    std::int64_t changes() const; // rows changed by the last INSERT, UPDATE or DELETE

    [[noreturn]] void throwLastError() const;

private:
    struct CachedStatement {
        sqlite3_stmt* statement;
        bool inUse;
    };

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, CachedStatement> cache_;
};

// A prepared statement; bind, then step through rows.
class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& connection, sqlite3_stmt* statement,
                    bool* cachedInUse = nullptr)
        : connection_(&connection), statement_(statement), cachedInUse_(cachedInUse) {}
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement& operator=(SqliteStatement&&) = delete;

    void bind(int index, const Value& value); // 1-based
    void reset();                             // back to the start, bindings cleared
    // Advances; true while a row is current. Throws SqliteError.
    bool step();
    int columnCount() const;
    Value column(int index) const; // 0-based, by SQLite's stored type
    std::int64_t columnInt(int index) const;
    std::string columnText(int index) const;

private:
    friend class SqliteConnection;

    SqliteConnection* connection_;
    sqlite3_stmt* statement_;
    bool* cachedInUse_; // the connection's mark for a cached statement, else null
};

std::string quoteIdentifier(std::string_view name);

} // namespace standin::storage
