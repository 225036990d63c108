#include "storage/DatabaseFiles.h"

#include "common/FileIo.h"
#include "common/Hex.h"
#include "common/LittleEndian.h"
#include "common/UniqueFd.h"
#include "storage/Crc32.h"
#include "storage/LogFileFormat.h"
#include "storage/PageChecksumVfs.h"
#include "storage/Sqlite.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>
#include <vector>

namespace standin::storage {

namespace {

using namespace logfile;

[[noreturn]] void throwOsError(const std::filesystem::path& path, const char* action,
                               int error = errno) {
    throw DatabaseFileError(DatabaseFileError::Kind::CannotOpen, error,
                            std::string(action) + " " + path.string() + ": " +
                                std::strerror(error));
}

std::vector<unsigned char> encodeLogHeader(const DatabaseIdentity& identity) {
    std::vector<unsigned char> buffer(kFileSize, 0);
    std::memcpy(&buffer[kMagicOffset], kMagic, sizeof kMagic);
    storeLe<std::uint32_t>(&buffer[kVersionOffset], kFormatVersion);
    storeLe<std::uint32_t>(&buffer[kHeaderSizeOffset], kHeaderSize);
    auto id = fromHex(identity.databaseId);
    if (!id || id->size() != kDatabaseIdSize)
        throw std::invalid_argument("database id is not 32 hex digits");
    std::memcpy(&buffer[kDatabaseIdOffset], id->data(), kDatabaseIdSize);
    if (identity.dataLogicalName.size() > kNameFieldSize ||
        identity.logLogicalName.size() > kNameFieldSize)
        throw std::invalid_argument("logical file name too long");
    storeLe(&buffer[kDataNameLengthOffset],
            static_cast<std::uint16_t>(identity.dataLogicalName.size()));
    storeLe(&buffer[kLogNameLengthOffset],
            static_cast<std::uint16_t>(identity.logLogicalName.size()));
    std::memcpy(&buffer[kDataNameOffset], identity.dataLogicalName.data(),
                identity.dataLogicalName.size());
    std::memcpy(&buffer[kLogNameOffset], identity.logLogicalName.data(),
                identity.logLogicalName.size());
    storeLe(&buffer[kChecksumOffset], crc32(buffer.data(), kChecksumOffset));
    return buffer;
}

DatabaseIdentity decodeLogHeader(const std::vector<unsigned char>& buffer,
                                 const std::filesystem::path& path) {
    auto notLog = [&](const std::string& why) {
        return DatabaseFileError(DatabaseFileError::Kind::NotLogFile, 0,
                                 path.string() + " is not a log file: " + why);
    };
    if (buffer.size() < kHeaderSize ||
        std::memcmp(&buffer[kMagicOffset], kMagic, sizeof kMagic) != 0)
        throw notLog("no log file header");
    if (loadLe<std::uint32_t>(&buffer[kVersionOffset]) != kFormatVersion ||
        loadLe<std::uint32_t>(&buffer[kHeaderSizeOffset]) != kHeaderSize)
        throw notLog("unknown format version");
    if (loadLe<std::uint32_t>(&buffer[kChecksumOffset]) != crc32(buffer.data(), kChecksumOffset))
        throw DatabaseFileError(DatabaseFileError::Kind::Damaged, 0,
                                path.string() + ": log file header checksum mismatch");
    std::uint16_t dataLength = loadLe<std::uint16_t>(&buffer[kDataNameLengthOffset]);
    std::uint16_t logLength = loadLe<std::uint16_t>(&buffer[kLogNameLengthOffset]);
    if (dataLength > kNameFieldSize || logLength > kNameFieldSize)
        throw notLog("name length out of range");
    DatabaseIdentity identity;
    identity.databaseId =
        toHex({reinterpret_cast<const char*>(&buffer[kDatabaseIdOffset]), kDatabaseIdSize});
    identity.dataLogicalName.assign(reinterpret_cast<const char*>(&buffer[kDataNameOffset]),
                                    dataLength);
    identity.logLogicalName.assign(reinterpret_cast<const char*>(&buffer[kLogNameOffset]),
                                   logLength);
    return identity;
}

void writeAllAndSync(int fd, const std::vector<unsigned char>& buffer,
                     const std::filesystem::path& path) {
    if (int error = writeFully(fd, buffer.data(), buffer.size()))
        throwOsError(path, "cannot write", error);
    if (::fsync(fd) != 0)
        throwOsError(path, "cannot sync");
}

void createDataFile(const std::filesystem::path& dataFile, const DatabaseIdentity& identity) {
    {
        // O_EXCL: never take over a file that appeared meanwhile.
        UniqueFd fd(::open(dataFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0)
            throwOsError(dataFile, "cannot create");
    }
    SqliteConnection connection(dataFile, SqliteConnection::Mode::OpenExisting);
    reservePageChecksums(connection.handle());
    connection.exec(std::string("BEGIN; CREATE TABLE ") + kIdentityTable +
                    "(key TEXT PRIMARY KEY, value TEXT NOT NULL);");
    const std::pair<const char*, const std::string*> rows[] = {
        {"database_id", &identity.databaseId},
        {"data_logical_name", &identity.dataLogicalName},
        {"log_logical_name", &identity.logLogicalName}};
    for (const auto& [key, value] : rows) {
        auto statement =
            connection.prepare(std::string("INSERT INTO ") + kIdentityTable + " VALUES (?, ?)");
        statement.bind(1, std::string(key));
        statement.bind(2, *value);
        statement.step();
    }
    connection.exec("COMMIT");
}

// The server writes tables and their indexes, nothing else. A view, a trigger or a virtual
// table in a file means the file was written elsewhere, to run its own SQL whenever a table
// is touched.
void refuseForeignSchemaObjects(SqliteConnection& connection,
                                const std::filesystem::path& dataFile) {
    // SQLite's own reading of the schema tells virtual and shadow tables from plain ones;
    // the schema's text could be written to hide them.
    auto foreign = connection.prepare(
        "SELECT type, name FROM main.sqlite_schema WHERE type NOT IN ('table', 'index') "
        "UNION ALL SELECT type, name FROM pragma_table_list WHERE schema = 'main' AND "
        "type <> 'table' LIMIT 1");
    if (foreign.step())
        throw DatabaseFileError(DatabaseFileError::Kind::NotDataFile, 0,
                                dataFile.string() + " is not a data file: it holds the " +
                                    foreign.columnText(0) + " " + foreign.columnText(1));
}

} // namespace

DatabaseIdentity DatabaseIdentity::fresh(std::string dataLogicalName, std::string logLogicalName) {
    std::array<unsigned char, kDatabaseIdSize> id{};
    if (RAND_bytes(id.data(), static_cast<int>(id.size())) != 1)
        throw std::runtime_error("no random bytes for a database id");
    return {toHex({reinterpret_cast<const char*>(id.data()), id.size()}),
            std::move(dataLogicalName), std::move(logLogicalName)};
}

void writeLogFile(const std::filesystem::path& logFile, const DatabaseIdentity& identity) {
    UniqueFd fd(::open(logFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throwOsError(logFile, "cannot create");
    writeAllAndSync(fd.get(), encodeLogHeader(identity), logFile);
}

DatabaseIdentity readLogFile(const std::filesystem::path& logFile) {
    UniqueFd fd(::open(logFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throwOsError(logFile, "cannot open");
    std::vector<unsigned char> buffer(kHeaderSize);
    size_t got = 0;
    if (int error = readFullyAt(fd.get(), buffer.data(), buffer.size(), 0, got))
        throwOsError(logFile, "cannot read", error);
    buffer.resize(got);
    return decodeLogHeader(buffer, logFile);
}

DatabaseIdentity readDataFileIdentity(const std::filesystem::path& dataFile) {
    if (::access(dataFile.c_str(), R_OK | W_OK) != 0)
        throwOsError(dataFile, "cannot open");
    try {
        SqliteConnection connection(dataFile, SqliteConnection::Mode::OpenExisting);
        refuseForeignSchemaObjects(connection, dataFile);
        auto statement =
            connection.prepare(std::string("SELECT key, value FROM ") + kIdentityTable);
        DatabaseIdentity identity;
        while (statement.step()) {
            std::string key = statement.columnText(0);
            std::string value = statement.columnText(1);
            if (key == "database_id")
                identity.databaseId = value;
            else if (key == "data_logical_name")
                identity.dataLogicalName = value;
            else if (key == "log_logical_name")
                identity.logLogicalName = value;
        }
        if (identity.databaseId.size() != 2 * kDatabaseIdSize)
            throw DatabaseFileError(DatabaseFileError::Kind::NotDataFile, 0,
                                    dataFile.string() + " is not a data file: no database id");
        return identity;
    } catch (const SqliteError& error) {
        throw DatabaseFileError(DatabaseFileError::Kind::NotDataFile, 0,
                                dataFile.string() + " is not a data file: " + error.what());
    }
}

bool filesBelongTogether(const DatabaseIdentity& data, const DatabaseIdentity& log) {
    return data.databaseId == log.databaseId && data.logLogicalName == log.logLogicalName &&
           data.dataLogicalName == log.dataLogicalName;
}

void createDatabaseFiles(const std::filesystem::path& dataFile,
                         const std::filesystem::path& logFile, const DatabaseIdentity& identity) {
    createDataFile(dataFile, identity);
    try {
        writeLogFile(logFile, identity);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(dataFile, ignored);
        throw;
    }
    syncFolder(dataFile.parent_path());
    if (logFile.parent_path() != dataFile.parent_path())
        syncFolder(logFile.parent_path());
}

void syncFolder(const std::filesystem::path& directory) {
    if (int error = syncDirectory(directory))
        throwOsError(directory, "cannot sync", error);
}

} // namespace standin::storage
