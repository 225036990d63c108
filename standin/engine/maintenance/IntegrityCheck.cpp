#include "engine/maintenance/IntegrityCheck.h"

#include "common/Messages.h"
#include "engine/maintenance/DataFileSnapshot.h"
#include "engine/maintenance/OsErrorText.h"
#include "storage/DatabaseFiles.h"
#include "storage/PageChecksumVfs.h"

#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace standin::maintenance {

namespace {

constexpr int kDataFileId = 1;
constexpr int kLogFileId = 2;
constexpr std::size_t kSqliteHeaderSize = 100;
constexpr int kMostPagesReported = 100;
constexpr char kSqliteMagic[] = "SQLite format 3"; // followed by a zero byte

std::uint32_t bigEndian(const unsigned char* p, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = (value << 8) | p[i];
    return value;
}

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

class Checker {
public:
    Checker(const std::filesystem::path& dataFile, const std::filesystem::path& logFile)
        : dataFile_(dataFile), logFile_(logFile) {}

    IntegrityReport run() {
        auto logIdentity = checkLogFile();
        try {
            DataFileSnapshot snapshot(dataFile_);
            if (!checkHeader(snapshot))
                return std::move(report_);
            checkPairing(snapshot, logIdentity);
            bool pagesIntact = checkPageChecksums(snapshot);
            if (checkBtrees(snapshot) && pagesIntact)
                countTables(snapshot);
        } catch (const storage::SqliteError& error) {
            if (error.primaryCode() == SQLITE_CORRUPT) {
                // Readable as a database, but its pages do not hold together (a cut file).
                allocation(msg::pageNotProcessed(kDataFileId, 1));
                allocation(msg::tableError(kDataFileId, 1, error.what()));
            } else {
                // SQLite could not read the file as a database at all.
                allocation(msg::invalidFileHeaderPage(kDataFileId));
            }
        }
        return std::move(report_);
    }

private:
    void allocation(SqlMessage message) {
        report_.errors.push_back(std::move(message));
        ++report_.allocationErrors;
    }
    void consistency(SqlMessage message) {
        report_.errors.push_back(std::move(message));
        ++report_.consistencyErrors;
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
        std::array<unsigned char, kSqliteHeaderSize> header{};
        if (!snapshot.read(0, header.data(), header.size()) ||
            std::memcmp(header.data(), kSqliteMagic, sizeof kSqliteMagic) != 0) {
            allocation(msg::invalidFileHeaderPage(kDataFileId));
            return false;
        }
        std::uint32_t pageSize = bigEndian(&header[16], 2);
        if (pageSize == 1)
            pageSize = 65536;
        std::uint64_t fileSize = snapshot.fileSize();
        std::uint64_t declaredPages = bigEndian(&header[28], 4);
        bool declaredValid = bigEndian(&header[24], 4) == bigEndian(&header[92], 4);
        if (pageSize != snapshot.pageSize() || fileSize % pageSize != 0) {
            allocation(msg::invalidFileHeaderPage(kDataFileId));
            return false;
        }
        if (declaredValid && fileSize / pageSize < declaredPages) {
            // The file was cut short: the first missing page cannot be read.
            auto firstMissing = static_cast<std::int64_t>(fileSize / pageSize + 1);
            allocation(msg::pageNotProcessed(kDataFileId, firstMissing));
            allocation(msg::tableError(kDataFileId, firstMissing, "page is beyond end of file"));
            return false;
        }
        return true;
    }

    // Every page's checksum, when the file carries them; true when all match.
    bool checkPageChecksums(DataFileSnapshot& snapshot) {
        const std::size_t pageSize = snapshot.pageSize();
        std::vector<unsigned char> page(pageSize);
        if (!snapshot.read(0, page.data(), pageSize) || !storage::fileHasPageChecksums(page.data()))
            return true;
        const std::uint64_t pages = snapshot.size() / pageSize;
        int reported = 0;
        for (std::uint64_t number = 1; number <= pages && reported < kMostPagesReported; ++number) {
            if (number > 1 && !snapshot.read((number - 1) * pageSize, page.data(), pageSize))
                break; // a cut file: reported by the header check
            if (storage::pageChecksumMatches(page.data(), pageSize))
                continue;
            auto id = static_cast<std::int64_t>(number);
            consistency(msg::pageNotProcessed(kDataFileId, id));
            consistency(msg::tableError(kDataFileId, id, "page checksum matches page contents"));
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

    // SQLite's own check of every b-tree; true when it found nothing.
    bool checkBtrees(DataFileSnapshot& snapshot) {
        try {
            auto check = snapshot.connection().prepare("PRAGMA integrity_check(100)");
            while (check.step()) {
                std::string line = check.columnText(0);
                if (line == "ok")
                    return true;
                std::int64_t page = pageNamedIn(line);
                if (page > 0)
                    consistency(msg::pageNotProcessed(kDataFileId, page));
                consistency(msg::tableError(kDataFileId, page, line));
            }
            return report_.consistencyErrors == 0;
        } catch (const storage::SqliteError& error) {
            allocation(msg::pageNotProcessed(kDataFileId, 1));
            allocation(msg::tableError(kDataFileId, 1, error.what()));
            return false;
        }
    }

    void countTables(DataFileSnapshot& snapshot) {
        auto& db = snapshot.connection();
        try {
            auto names = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                    "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND name <> ? "
                                    "ORDER BY rowid");
            names.bind(1, std::string(storage::kIdentityTable));
            while (names.step()) {
                TableCount table{names.columnText(0), 0, 0};
                auto quoted = storage::quoteIdentifier(table.name);
                auto rows = db.prepare("SELECT count(*) FROM " + quoted);
                rows.step();
                table.rows = rows.columnInt(0);
                auto pages = db.prepare("SELECT count(*) FROM dbstat WHERE name = ?");
                pages.bind(1, table.name);
                pages.step();
                table.pages = pages.columnInt(0);
                report_.tables.push_back(std::move(table));
            }
        } catch (const storage::SqliteError& error) {
            consistency(msg::tableError(kDataFileId, 0, error.what()));
        }
    }

    std::filesystem::path dataFile_;
    std::filesystem::path logFile_;
    IntegrityReport report_;
};

} // namespace

IntegrityReport checkDatabaseFiles(const std::filesystem::path& dataFile,
                                   const std::filesystem::path& logFile) {
    return Checker(dataFile, logFile).run();
}

} // namespace standin::maintenance
