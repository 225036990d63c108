#pragma once

#include "storage/PasswordHash.h"
#include "storage/Sqlite.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace standin::storage {

enum class DatabaseState { Online, Offline };

struct DatabaseFile {
    int fileId = 1; // 1: the data file, 2: the log file
    std::string logicalName;
    std::filesystem::path path; // absolute
    bool isLog = false;
};

struct DatabaseInfo {
    int dbid = 0;
    std::string name;
    DatabaseState state = DatabaseState::Online;
    std::string created;             // datetime text
    std::vector<DatabaseFile> files; // data file first
    // Raised whenever the files behind the database change (offline, restore): a session's
    // open handle of an older generation must be reopened before use.
    std::uint64_t generation = 0;

    bool isSystem() const { return dbid <= 4; }
    // master and tempdb run in the simple recovery model, the others in full.
    bool simpleRecovery() const { return dbid <= 2; }
    const DatabaseFile& dataFile() const { return files.at(0); }
};

// master cannot be opened or initialised: the one-line reason.
class CatalogError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The server's catalog, kept in master.mdf: databases with their files and state, and
// logins. Reads come from memory; every change is written to master first and is durable
// when the call returns. Thread-safe.
class Catalog {
public:
    // Opens the catalog in dataDir; on an empty folder initialises master, the system
    // databases and the login sa with saPassword (CatalogError if none is given).
    static std::unique_ptr<Catalog> open(const std::filesystem::path& dataDir,
                                         const std::optional<std::string>& saPassword);
    ~Catalog();

    const std::filesystem::path& dataDirectory() const { return dataDir_; }

    std::optional<DatabaseInfo> find(std::string_view name) const; // case-insensitive
    std::optional<DatabaseInfo> find(int dbid) const;
    std::vector<DatabaseInfo> databases() const; // by dbid

    // Registers a database whose files already exist, with the lowest free dbid from 5.
    // Throws CatalogError when the name is taken.
    DatabaseInfo addDatabase(const std::string& name, std::vector<DatabaseFile> files);
    void removeDatabase(int dbid);
    void setState(int dbid, DatabaseState state);
    // Points the database at new files and brings it online, in one durable change.
    void bringOnlineWithFiles(int dbid, std::vector<DatabaseFile> files);
    // Tells every session that its open handles on the database are stale.
    void invalidateHandles(int dbid);

    std::optional<PasswordHash> findLogin(std::string_view name) const;
    // Adds a login with the password, durably. Throws CatalogError when the name is taken.
    void addLogin(const std::string& name, const std::string& password);
    // Gives an existing login a new password, durably.
    void changeLoginPassword(std::string_view name, const std::string& password);

private:
    Catalog(std::filesystem::path dataDir, std::unique_ptr<SqliteConnection> connection);
    void load();
    void writeFiles(int dbid, const std::vector<DatabaseFile>& files);
    DatabaseInfo* findLocked(int dbid);

    std::filesystem::path dataDir_;
    std::unique_ptr<SqliteConnection> connection_; // guarded by writeMutex_
    std::mutex writeMutex_;
    mutable std::shared_mutex cacheMutex_;
    std::vector<DatabaseInfo> databases_;
    struct Login {
        std::string name;
        PasswordHash password;
    };
    std::vector<Login> logins_;
};

// File names the server gives a new database in its data folder.
std::filesystem::path defaultDataFile(const std::filesystem::path& dataDir,
                                      const std::string& name);
std::filesystem::path defaultLogFile(const std::filesystem::path& dataDir, const std::string& name);

} // namespace standin::storage
