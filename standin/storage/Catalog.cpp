#include "storage/Catalog.h"

#include "common/Hex.h"
#include "storage/DatabaseFiles.h"
#include "storage/PasswordPolicy.h"
#include "storage/TextCollation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace standin::storage {

namespace {

const char* const kMasterData = "master.mdf";
const char* const kMasterLog = "mastlog.ldf";
const char* const kInitSuffix = ".init";

const char* const kSchema = R"(
CREATE TABLE __standin_databases(
    dbid INTEGER PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL UNIQUE,
    state TEXT NOT NULL, created TEXT NOT NULL);
CREATE TABLE __standin_files(
    dbid INTEGER NOT NULL, fileid INTEGER NOT NULL, logical_name TEXT NOT NULL,
    physical_name TEXT NOT NULL, type TEXT NOT NULL, PRIMARY KEY (dbid, fileid));
CREATE TABLE __standin_logins(
    name TEXT NOT NULL, name_key TEXT PRIMARY KEY, salt TEXT NOT NULL, hash TEXT NOT NULL,
    iterations INTEGER NOT NULL);
)";

struct SystemDatabase {
    int dbid;
    const char* name;
    const char* dataFile;
    const char* dataLogical;
    const char* logFile;
    const char* logLogical;
};

// The system databases SQL Server always has, with its own file names.
const SystemDatabase kSystemDatabases[] = {
    {1, "master", kMasterData, "master", kMasterLog, "mastlog"},
    {2, "tempdb", "tempdb.mdf", "tempdev", "templog.ldf", "templog"},
    {3, "model", "model.mdf", "modeldev", "modellog.ldf", "modellog"},
    {4, "msdb", "MSDBData.mdf", "MSDBData", "MSDBLog.ldf", "MSDBLog"},
};

std::string nowText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S.000", &local);
    return buffer;
}

void insertDatabaseRow(SqliteConnection& connection, int dbid, const std::string& name,
                       const char* state, const std::string& created) {
    auto statement = connection.prepare("INSERT INTO __standin_databases VALUES (?, ?, ?, ?, ?)");
    statement.bind(1, std::int64_t{dbid});
    statement.bind(2, name);
    statement.bind(3, foldCase(name));
    statement.bind(4, std::string(state));
    statement.bind(5, created);
    statement.step();
}

void insertLoginRow(SqliteConnection& connection, const std::string& name,
                    const PasswordHash& hash) {
    auto login = connection.prepare("INSERT INTO __standin_logins VALUES (?, ?, ?, ?, ?)");
    login.bind(1, name);
    login.bind(2, foldCase(name));
    login.bind(3, toHex(hash.salt));
    login.bind(4, toHex(hash.hash));
    login.bind(5, std::int64_t{hash.iterations});
    login.step();
}

void updateStateRow(SqliteConnection& connection, int dbid, DatabaseState state) {
    auto statement = connection.prepare("UPDATE __standin_databases SET state = ? WHERE dbid = ?");
    statement.bind(1, std::string(state == DatabaseState::Offline ? "offline" : "online"));
    statement.bind(2, std::int64_t{dbid});
    statement.step();
}

void insertFileRows(SqliteConnection& connection, int dbid,
                    const std::vector<DatabaseFile>& files) {
    for (const DatabaseFile& file : files) {
        auto statement = connection.prepare("INSERT INTO __standin_files VALUES (?, ?, ?, ?, ?)");
        statement.bind(1, std::int64_t{dbid});
        statement.bind(2, std::int64_t{file.fileId});
        statement.bind(3, file.logicalName);
        statement.bind(4, file.path.string());
        statement.bind(5, std::string(file.isLog ? "L" : "D"));
        statement.step();
    }
}

std::vector<DatabaseFile> systemFiles(const std::filesystem::path& dir, const SystemDatabase& db) {
    return {{1, db.dataLogical, dir / db.dataFile, false},
            {2, db.logLogical, dir / db.logFile, true}};
}

void removeIfPresent(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// A fresh master (and the other system databases) for an empty folder. master is built
// under temporary names and renamed last, so an interrupted start leaves no half master.
void initialise(const std::filesystem::path& dir, const std::string& saPassword) {
    std::filesystem::path data = dir / (std::string(kMasterData) + kInitSuffix);
    std::filesystem::path log = dir / (std::string(kMasterLog) + kInitSuffix);
    removeIfPresent(data);
    removeIfPresent(log);
    for (const SystemDatabase& db : kSystemDatabases) {
        if (db.dbid == 1)
            continue;
        // Left by an interrupted start: nothing refers to them without master.
        removeIfPresent(dir / db.dataFile);
        removeIfPresent(dir / db.logFile);
        createDatabaseFiles(dir / db.dataFile, dir / db.logFile,
                            DatabaseIdentity::fresh(db.dataLogical, db.logLogical));
    }
    createDatabaseFiles(data, log, DatabaseIdentity::fresh("master", "mastlog"));
    {
        SqliteConnection connection(data, SqliteConnection::Mode::OpenExisting);
        connection.exec("BEGIN");
        connection.exec(kSchema);
        std::string created = nowText();
        for (const SystemDatabase& db : kSystemDatabases) {
            insertDatabaseRow(connection, db.dbid, db.name, "online", created);
            insertFileRows(connection, db.dbid, systemFiles(dir, db));
        }
        insertLoginRow(connection, "sa", PasswordHash::create(saPassword));
        connection.exec("COMMIT");
    }
    std::filesystem::rename(log, dir / kMasterLog);
    std::filesystem::rename(data, dir / kMasterData);
    syncFolder(dir);
}

void checkMasterFiles(const std::filesystem::path& dir) {
    DatabaseIdentity data = readDataFileIdentity(dir / kMasterData);
    DatabaseIdentity log = readLogFile(dir / kMasterLog);
    if (!filesBelongTogether(data, log))
        throw CatalogError("mastlog.ldf does not belong to master.mdf");
}

} // namespace

std::filesystem::path defaultDataFile(const std::filesystem::path& dataDir,
                                      const std::string& name) {
    return dataDir / (name + ".mdf");
}

std::filesystem::path defaultLogFile(const std::filesystem::path& dataDir,
                                     const std::string& name) {
    return dataDir / (name + "_log.ldf");
}

Catalog::Catalog(std::filesystem::path dataDir, std::unique_ptr<SqliteConnection> connection)
    : dataDir_(std::move(dataDir)), connection_(std::move(connection)) {}

Catalog::~Catalog() = default;

std::unique_ptr<Catalog> Catalog::open(const std::filesystem::path& dataDir,
                                       const std::optional<std::string>& saPassword) {
    std::error_code error;
    std::filesystem::path dir = std::filesystem::absolute(dataDir, error);
    if (error)
        throw CatalogError("data folder " + dataDir.string() + ": " + error.message());
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir))
        throw CatalogError("data folder " + dir.string() +
                           " cannot be used: " + (error ? error.message() : "not a folder"));
    bool hasData = std::filesystem::exists(dir / kMasterData);
    bool hasLog = std::filesystem::exists(dir / kMasterLog);
    try {
        if (!hasData && !hasLog) {
            if (!saPassword || saPassword->empty())
                throw CatalogError("cannot initialise " + dir.string() +
                                   ": set MSSQL_SA_PASSWORD to the password for the login sa");
            if (!isStrongSaPassword(*saPassword))
                throw CatalogError("cannot initialise " + dir.string() +
                                   ": the password in MSSQL_SA_PASSWORD is too weak for the login "
                                   "sa; it needs " +
                                   kSaPasswordRule);
            initialise(dir, *saPassword);
        } else if (hasData != hasLog) {
            throw CatalogError(std::string("master is damaged in ") + dir.string() + ": " +
                               (hasData ? kMasterLog : kMasterData) + " is missing");
        }
        checkMasterFiles(dir);
        auto connection = std::make_unique<SqliteConnection>(dir / kMasterData,
                                                             SqliteConnection::Mode::OpenExisting);
        auto check = connection->prepare("PRAGMA quick_check");
        if (!check.step() || check.columnText(0) != "ok")
            throw CatalogError("master.mdf in " + dir.string() + " is damaged");
        std::unique_ptr<Catalog> catalog(new Catalog(dir, std::move(connection)));
        catalog->load();
        return catalog;
    } catch (const CatalogError&) {
        throw;
    } catch (const std::exception& failure) {
        throw CatalogError("master in " + dir.string() + " cannot be opened: " + failure.what());
    }
}

void Catalog::load() {
    std::vector<DatabaseInfo> databases;
    auto rows = connection_->prepare(
        "SELECT dbid, name, state, created FROM __standin_databases ORDER BY dbid");
    while (rows.step()) {
        DatabaseInfo info;
        info.dbid = static_cast<int>(rows.columnInt(0));
        info.name = rows.columnText(1);
        info.state =
            rows.columnText(2) == "offline" ? DatabaseState::Offline : DatabaseState::Online;
        info.created = rows.columnText(3);
        databases.push_back(std::move(info));
    }
    auto files = connection_->prepare("SELECT dbid, fileid, logical_name, physical_name, type "
                                      "FROM __standin_files ORDER BY dbid, fileid");
    while (files.step()) {
        int dbid = static_cast<int>(files.columnInt(0));
        auto owner = std::find_if(databases.begin(), databases.end(),
                                  [&](const DatabaseInfo& db) { return db.dbid == dbid; });
        if (owner == databases.end())
            continue;
        owner->files.push_back({static_cast<int>(files.columnInt(1)), files.columnText(2),
                                files.columnText(3), files.columnText(4) == "L"});
    }
    if (databases.empty() || databases.front().dbid != 1 ||
        std::any_of(databases.begin(), databases.end(),
                    [](const DatabaseInfo& db) { return db.files.empty(); }))
        throw CatalogError("the catalog in master.mdf is incomplete");
    std::vector<Login> logins;
    auto loginRows =
        connection_->prepare("SELECT name, salt, hash, iterations FROM __standin_logins");
    while (loginRows.step()) {
        PasswordHash hash{fromHex(loginRows.columnText(1)).value_or(""),
                          fromHex(loginRows.columnText(2)).value_or(""),
                          static_cast<int>(loginRows.columnInt(3))};
        logins.push_back({loginRows.columnText(0), hash});
    }
    std::unique_lock lock(cacheMutex_);
    databases_ = std::move(databases);
    logins_ = std::move(logins);
}

std::optional<DatabaseInfo> Catalog::find(std::string_view name) const {
    std::shared_lock lock(cacheMutex_);
    for (const DatabaseInfo& db : databases_)
        if (equalText(db.name, name))
            return db;
    return std::nullopt;
}

std::optional<DatabaseInfo> Catalog::find(int dbid) const {
    std::shared_lock lock(cacheMutex_);
    for (const DatabaseInfo& db : databases_)
        if (db.dbid == dbid)
            return db;
    return std::nullopt;
}

std::vector<DatabaseInfo> Catalog::databases() const {
    std::shared_lock lock(cacheMutex_);
    return databases_;
}

DatabaseInfo* Catalog::findLocked(int dbid) {
    for (DatabaseInfo& db : databases_)
        if (db.dbid == dbid)
            return &db;
    return nullptr;
}

DatabaseInfo Catalog::addDatabase(const std::string& name, std::vector<DatabaseFile> files) {
    std::lock_guard write(writeMutex_);
    if (find(name))
        throw CatalogError("database " + name + " exists");
    int dbid = 5;
    {
        std::shared_lock lock(cacheMutex_);
        while (std::any_of(databases_.begin(), databases_.end(),
                           [&](const DatabaseInfo& db) { return db.dbid == dbid; }))
            ++dbid;
    }
    DatabaseInfo info;
    info.dbid = dbid;
    info.name = name;
    info.created = nowText();
    info.files = std::move(files);
    connection_->exec("BEGIN IMMEDIATE");
    try {
        insertDatabaseRow(*connection_, dbid, name, "online", info.created);
        insertFileRows(*connection_, dbid, info.files);
        connection_->exec("COMMIT");
    } catch (...) {
        connection_->exec("ROLLBACK");
        throw;
    }
    std::unique_lock lock(cacheMutex_);
    databases_.push_back(info);
    std::sort(databases_.begin(), databases_.end(),
              [](const DatabaseInfo& a, const DatabaseInfo& b) { return a.dbid < b.dbid; });
    return info;
}

void Catalog::removeDatabase(int dbid) {
    std::lock_guard write(writeMutex_);
    connection_->exec("BEGIN IMMEDIATE");
    try {
        for (const char* table : {"__standin_files", "__standin_databases"}) {
            auto statement =
                connection_->prepare(std::string("DELETE FROM ") + table + " WHERE dbid = ?");
            statement.bind(1, std::int64_t{dbid});
            statement.step();
        }
        connection_->exec("COMMIT");
    } catch (...) {
        connection_->exec("ROLLBACK");
        throw;
    }
    std::unique_lock lock(cacheMutex_);
    std::erase_if(databases_, [&](const DatabaseInfo& db) { return db.dbid == dbid; });
}

void Catalog::setState(int dbid, DatabaseState state) {
    std::lock_guard write(writeMutex_);
    updateStateRow(*connection_, dbid, state);
    std::unique_lock lock(cacheMutex_);
    if (DatabaseInfo* db = findLocked(dbid)) {
        db->state = state;
        ++db->generation;
    }
}

void Catalog::bringOnlineWithFiles(int dbid, std::vector<DatabaseFile> files) {
    std::lock_guard write(writeMutex_);
    connection_->exec("BEGIN IMMEDIATE");
    try {
        auto statement = connection_->prepare("DELETE FROM __standin_files WHERE dbid = ?");
        statement.bind(1, std::int64_t{dbid});
        statement.step();
        insertFileRows(*connection_, dbid, files);
        updateStateRow(*connection_, dbid, DatabaseState::Online);
        connection_->exec("COMMIT");
    } catch (...) {
        connection_->exec("ROLLBACK");
        throw;
    }
    std::unique_lock lock(cacheMutex_);
    if (DatabaseInfo* db = findLocked(dbid)) {
        db->files = std::move(files);
        db->state = DatabaseState::Online;
        ++db->generation;
    }
}

void Catalog::invalidateHandles(int dbid) {
    std::unique_lock lock(cacheMutex_);
    if (DatabaseInfo* db = findLocked(dbid))
        ++db->generation;
}

std::optional<PasswordHash> Catalog::findLogin(std::string_view name) const {
    std::shared_lock lock(cacheMutex_);
    for (const Login& login : logins_)
        if (equalText(login.name, name))
            return login.password;
    return std::nullopt;
}

void Catalog::addLogin(const std::string& name, const std::string& password) {
    std::lock_guard write(writeMutex_);
    if (findLogin(name))
        throw CatalogError("login " + name + " exists");
    PasswordHash hash = PasswordHash::create(password);
    insertLoginRow(*connection_, name, hash);
    std::unique_lock lock(cacheMutex_);
    logins_.push_back({name, hash});
}

void Catalog::changeLoginPassword(std::string_view name, const std::string& password) {
    std::lock_guard write(writeMutex_);
    PasswordHash hash = PasswordHash::create(password);
    auto update =
        connection_->prepare("UPDATE __standin_logins SET salt = ?, hash = ?, iterations = ? "
                             "WHERE name_key = ?");
    update.bind(1, toHex(hash.salt));
    update.bind(2, toHex(hash.hash));
    update.bind(3, std::int64_t{hash.iterations});
    update.bind(4, foldCase(std::string(name)));
    update.step();
    std::unique_lock lock(cacheMutex_);
    for (Login& login : logins_)
        if (equalText(login.name, name))
            login.password = hash;
}

} // namespace standin::storage
