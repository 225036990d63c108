#include "engine/maintenance/IntegrityCheck.h"

#include "backup/BackupFormat.h"
#include "common/Messages.h"
#include "common/OsErrorText.h"
#include "engine/maintenance/DataFileSnapshot.h"
#include "storage/DatabaseFiles.h"
#include "storage/PageChecksumVfs.h"
#include "storage/SqliteFileFormat.h"
#include "storage/UnallocatedPages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace standin::maintenance {

namespace {

namespace sf = storage::sqlitefile;

constexpr int kDataFileId = 1;
constexpr int kLogFileId = 2;
constexpr int kMostPagesReported = 100;
// How often the check looks for a cancel: in SQLite's virtual machine steps, and in pages
// while it compares checksums.
constexpr int kCancelCheckSteps = 1000;
constexpr std::uint64_t kCancelCheckPages = 256;
// The passes over the pages that progress counts: mapping, checksums, b-trees.
constexpr std::uint64_t kPasses = 3;

// The page a line of SQLite's integrity check names ("Page 12: ...", "On page 7 at ..."),
// or 0 when it names none.
std::int64_t pageNamedIn(const std::string& line) {
    for (std::size_t at = line.find("age "); at != std::string::npos;
         at = line.find("age ", at + 1)) {
        std::size_t digits = at + 4;
        std::int64_t page = 0;
        bool any = false;
        while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) {
            page = page * 10 + (line[digits++] - '0');
            any = page < (1ll << 40);
        }
        if (any)
            return page;
    }
    return 0;
}

// The tests named in 8939, in SQL Server's manner; never SQLite's own words.
constexpr const char* kTestPageInFile = "page is beyond end of file";
constexpr const char* kTestChecksum = "page checksum matches page contents";
constexpr const char* kTestStructure = "page structure is consistent";
constexpr const char* kTestObjectPages = "pages of the object can be followed";

// A b-tree of the data file as SQL Server names it: the table it belongs to (empty for the
// stand-in's own), the table's object id (its entry in the schema) and its index id (0 the
// table's rows, 2 and on its indexes).
struct StoredObject {
    std::string table;
    int objectId = 0;
    int indexId = 0;
    std::int64_t rootPage = 0;
};

// SQLite's tables and the stand-in's own bookkeeping (all named __standin...).
bool isInternalTable(const std::string& name) {
    return name.rfind("sqlite_", 0) == 0 || name.rfind("__standin", 0) == 0;
}

class Checker {
public:
    Checker(const std::filesystem::path& dataFile, const std::filesystem::path& logFile,
            const CheckWatch& watch)
        : dataFile_(dataFile), logFile_(logFile), watch_(watch) {}

    IntegrityReport run() {
        auto logIdentity = checkLogFile();
        try {
            DataFileSnapshot snapshot(dataFile_);
            sqlite3_progress_handler(snapshot.connection().handle(), kCancelCheckSteps,
                                     &Checker::onSqliteProgress, this);
            if (!checkHeader(snapshot))
                return std::move(report_);
            startProgress(snapshot);
            checkPairing(snapshot, logIdentity);
            mapObjects(snapshot);
            endPass();
            bool pagesIntact = checkPageChecksums(snapshot);
            endPass();
            bool btreesIntact = checkBtrees(snapshot);
            endPass();
            reportUnwalkableObjects();
            if (btreesIntact && pagesIntact)
                countTables();
        } catch (const storage::SqliteError& error) {
            stopIfCancelled(); // an interrupted statement is no damage
            if (error.primaryCode() == SQLITE_CORRUPT) {
                // Readable as a database, but its pages do not hold together (a cut file).
                damage(1, kTestStructure, &Checker::allocation);
            } else {
                // SQLite could not read the file as a database at all.
                allocation(msg::invalidFileHeaderPage(kDataFileId));
            }
        }
        return std::move(report_);
    }

private:
    using Count = void (Checker::*)(SqlMessage message, const std::string& table);

    bool cancelled() const { return watch_.cancelled && watch_.cancelled(); }
    void stopIfCancelled() const {
        if (cancelled())
            throw StatementCancelled{};
    }
    // SQLite ends the running statement with SQLITE_INTERRUPT when this returns non-zero.
    static int onSqliteProgress(void* checker) {
        return static_cast<Checker*>(checker)->cancelled() ? 1 : 0;
    }

    void startProgress(const DataFileSnapshot& snapshot) {
        pages_ = snapshot.size() / snapshot.pageSize();
        if (watch_.progress)
            watch_.progress->start(kPasses * pages_);
    }
    void advance(std::uint64_t pages) {
        passDone_ += pages;
        if (watch_.progress)
            watch_.progress->advance(pages);
    }
    // A pass is over: whatever of its pages it did not count (free pages, the b-trees, which
    // SQLite checks in one step) is done now. A cancel that cut it short ends the check here.
    void endPass() {
        stopIfCancelled();
        if (passDone_ < pages_)
            advance(pages_ - passDone_);
        passDone_ = 0;
    }

    void allocation(SqlMessage message, const std::string& table = {}) {
        report_.errors.push_back(std::move(message));
        ++report_.allocationErrors;
        if (!table.empty())
            ++damagedTable(table).allocationErrors;
    }
    void consistency(SqlMessage message, const std::string& table = {}) {
        report_.errors.push_back(std::move(message));
        ++report_.consistencyErrors;
        if (!table.empty())
            ++damagedTable(table).consistencyErrors;
    }

    DamagedTable& damagedTable(const std::string& name) {
        auto& damaged = report_.damagedTables;
        auto found = std::find_if(damaged.begin(), damaged.end(),
                                  [&](const DamagedTable& t) { return t.name == name; });
        if (found != damaged.end())
            return *found;
        return damaged.emplace_back(DamagedTable{name, objectIds_.at(name), 0, 0});
    }

    // A page of the data file as SQL Server numbers it: 8 KB pages from 0, as BACKUP counts.
    std::int64_t sqlServerPage(std::int64_t sqlitePage) const {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(sqlitePage - 1) * pageSize_ /
                                         backup::kPageSize);
    }

    // 8928 and 8939 for a damaged page, naming the object that owns it when known.
    void damage(std::int64_t sqlitePage, const char* test, Count count) {
        StoredObject owner;
        if (auto found = owners_.find(sqlitePage); found != owners_.end())
            owner = found->second;
        msg::DamagedPage where{owner.objectId, owner.indexId, kDataFileId,
                               sqlitePage > 0 ? sqlServerPage(sqlitePage) : 0};
        (this->*count)(msg::pageNotProcessed(where), owner.table);
        (this->*count)(msg::tableError(where, test), owner.table);
    }

    // Which object owns which page. An object whose pages cannot be followed is damaged;
    // it is reported after the page checks unless they named its table already.
    void mapObjects(DataFileSnapshot& snapshot) {
        auto& db = snapshot.connection();
        pageSize_ = snapshot.pageSize();
        std::vector<std::pair<std::string, StoredObject>> objects;
        try {
            auto schema = db.prepare("SELECT rowid, type, name, tbl_name, rootpage FROM "
                                     "sqlite_master WHERE rootpage > 0 ORDER BY rowid");
            std::map<std::string, int> indexCount;
            while (schema.step()) {
                std::string table = schema.columnText(3);
                if (isInternalTable(table))
                    table.clear();
                StoredObject object{table, 0, 0, schema.columnInt(4)};
                if (schema.columnText(1) == "table")
                    objectIds_[table] = static_cast<int>(schema.columnInt(0));
                else
                    object.indexId = 2 + indexCount[table]++;
                objects.emplace_back(schema.columnText(2), object);
            }
        } catch (const storage::SqliteError&) {
            return; // the schema itself is damaged: the b-tree check reports it
        }
        for (auto& [name, object] : objects) {
            object.objectId = object.table.empty() ? 0 : objectIds_[object.table];
            owners_[object.rootPage] = object;
            // A table's own b-tree also gives its counts: a row per cell of its leaves.
            bool tableRows = !object.table.empty() && object.indexId == 0;
            TableCount count{name, 0, 0};
            std::uint64_t bytes = 0;
            try {
                auto pages = db.prepare("SELECT pageno, pagetype, ncell, pgsize FROM dbstat "
                                        "WHERE name = ?");
                pages.bind(1, name);
                while (pages.step()) {
                    advance(1);
                    owners_[pages.columnInt(0)] = object;
                    if (pages.columnText(1) == "leaf")
                        count.rows += pages.columnInt(2);
                    bytes += static_cast<std::uint64_t>(pages.columnInt(3));
                }
            } catch (const storage::SqliteError&) {
                unwalkable_.push_back(object);
                continue;
            }
            count.pages =
                static_cast<std::int64_t>((bytes + backup::kPageSize - 1) / backup::kPageSize);
            if (tableRows)
                tableCounts_.push_back(std::move(count));
        }
    }

    void reportUnwalkableObjects() {
        for (const StoredObject& object : unwalkable_) {
            const auto& damaged = report_.damagedTables;
            bool named = std::any_of(damaged.begin(), damaged.end(),
                                     [&](const DamagedTable& t) { return t.name == object.table; });
            if (!named)
                damage(object.rootPage, kTestObjectPages, &Checker::consistency);
        }
    }

    std::optional<storage::DatabaseIdentity> checkLogFile() {
        try {
            return storage::readLogFile(logFile_);
        } catch (const storage::DatabaseFileError& error) {
            if (error.kind() == storage::DatabaseFileError::Kind::CannotOpen) {
                OsError os = osErrorFor(error.osError(), logFile_);
                allocation(
                    msg::cannotOpenPhysicalFile(logFile_.string(), os.number, os.withNumber()));
            } else {
                allocation(msg::invalidFileHeader(logFile_.string()));
                allocation(msg::invalidFileHeaderPage(kLogFileId));
            }
        }
        return std::nullopt;
    }

    bool checkHeader(DataFileSnapshot& snapshot) {
        std::array<unsigned char, sf::kHeaderSize> header{};
        if (!snapshot.read(0, header.data(), header.size()) ||
            std::memcmp(header.data(), sf::kMagic, sizeof sf::kMagic) != 0) {
            allocation(msg::invalidFileHeaderPage(kDataFileId));
            return false;
        }
        std::uint32_t pageSize = sf::loadBigEndian<std::uint16_t>(&header[sf::kPageSizeOffset]);
        if (pageSize == 1)
            pageSize = 65536;
        std::uint64_t fileSize = snapshot.fileSize();
        std::uint64_t declaredPages =
            sf::loadBigEndian<std::uint32_t>(&header[sf::kPageCountOffset]);
        bool declaredValid = sf::loadBigEndian<std::uint32_t>(&header[sf::kChangeCounterOffset]) ==
                             sf::loadBigEndian<std::uint32_t>(&header[sf::kVersionValidForOffset]);
        if (pageSize != snapshot.pageSize() || fileSize % pageSize != 0) {
            allocation(msg::invalidFileHeaderPage(kDataFileId));
            return false;
        }
        if (declaredValid && fileSize / pageSize < declaredPages) {
            // The file was cut short: the first missing page cannot be read.
            auto firstMissing = static_cast<std::int64_t>(fileSize / pageSize + 1);
            pageSize_ = pageSize;
            damage(firstMissing, kTestPageInFile, &Checker::allocation);
            return false;
        }
        return true;
    }

    // The checksum of every page that belongs to something, when the file carries them; true
    // when all match.
    bool checkPageChecksums(DataFileSnapshot& snapshot) {
        const std::size_t pageSize = snapshot.pageSize();
        std::vector<unsigned char> page(pageSize);
        if (!snapshot.read(0, page.data(), pageSize) || !storage::fileHasPageChecksums(page.data()))
            return true;
        const std::uint64_t pages = snapshot.size() / pageSize;
        const storage::UnallocatedPages unallocated(
            page.data(), snapshot.pageSize(), pages,
            [&](std::uint64_t number, unsigned char* into) {
                return snapshot.read((number - 1) * pageSize, into, pageSize);
            });
        int reported = 0;
        for (std::uint64_t number = 1; number <= pages && reported < kMostPagesReported; ++number) {
            if (number % kCancelCheckPages == 0)
                stopIfCancelled();
            advance(1);
            if (unallocated.contains(number))
                continue;
            if (number > 1 && !snapshot.read((number - 1) * pageSize, page.data(), pageSize))
                break; // a cut file: reported by the header check
            if (storage::pageChecksumMatches(page.data(), pageSize))
                continue;
            damage(static_cast<std::int64_t>(number), kTestChecksum, &Checker::consistency);
            ++reported;
        }
        return reported == 0;
    }

    void checkPairing(DataFileSnapshot& snapshot,
                      const std::optional<storage::DatabaseIdentity>& logIdentity) {
        storage::DatabaseIdentity data;
        try {
            auto rows = snapshot.connection().prepare(std::string("SELECT key, value FROM ") +
                                                      storage::kIdentityTable);
            while (rows.step()) {
                std::string key = rows.columnText(0);
                if (key == "database_id")
                    data.databaseId = rows.columnText(1);
                else if (key == "data_logical_name")
                    data.dataLogicalName = rows.columnText(1);
                else if (key == "log_logical_name")
                    data.logLogicalName = rows.columnText(1);
            }
        } catch (const storage::SqliteError&) {
            // A data file without its identity: reported below like a foreign log.
        }
        if (logIdentity && !storage::filesBelongTogether(data, *logIdentity))
            allocation(msg::filesDoNotMatch());
    }

    // SQLite's own check of every b-tree; true when it found nothing. Its lines only
    // tell which page is damaged: the report speaks of that page's object.
    bool checkBtrees(DataFileSnapshot& snapshot) {
        try {
            auto check = snapshot.connection().prepare("PRAGMA integrity_check(100)");
            while (check.step()) {
                std::string line = check.columnText(0);
                if (line == "ok")
                    return true;
                if (line.rfind("*** ", 0) == 0) // a heading naming SQLite's schema
                    line.erase(0, line.find('\n') == std::string::npos ? line.size()
                                                                       : line.find('\n') + 1);
                if (!line.empty())
                    damage(pageNamedIn(line), kTestStructure, &Checker::consistency);
            }
            return report_.consistencyErrors == 0;
        } catch (const storage::SqliteError&) {
            damage(1, kTestStructure, &Checker::allocation);
            return false;
        }
    }

    // The counts the page map gathered, once every page proved sound.
    void countTables() { report_.tables = tableCounts_; }

    std::filesystem::path dataFile_;
    std::filesystem::path logFile_;
    const CheckWatch& watch_;
    std::uint64_t pages_ = 0;    // of the data file, as of the snapshot
    std::uint64_t passDone_ = 0; // pages the current pass has counted
    IntegrityReport report_;
    std::uint32_t pageSize_ = backup::kPageSize;
    std::map<std::string, int> objectIds_;        // user table -> object id
    std::map<std::int64_t, StoredObject> owners_; // SQLite page -> object
    std::vector<StoredObject> unwalkable_;
    std::vector<TableCount> tableCounts_; // user tables in the schema's order
};

int attributed(const IntegrityReport& report, int DamagedTable::*errors) {
    int sum = 0;
    for (const auto& table : report.damagedTables)
        sum += table.*errors;
    return sum;
}

} // namespace

int IntegrityReport::unattributedAllocationErrors() const {
    return allocationErrors - attributed(*this, &DamagedTable::allocationErrors);
}

int IntegrityReport::unattributedConsistencyErrors() const {
    return consistencyErrors - attributed(*this, &DamagedTable::consistencyErrors);
}

IntegrityReport checkDatabaseFiles(const std::filesystem::path& dataFile,
                                   const std::filesystem::path& logFile, const CheckWatch& watch) {
    return Checker(dataFile, logFile, watch).run();
}

} // namespace standin::maintenance
