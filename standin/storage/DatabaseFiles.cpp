#include "storage/DatabaseFiles.h"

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

std::string toHex(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0xF];
    }
    return hex;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool fromHex(const std::string& hex, unsigned char* out, size_t size) {
    if (hex.size() != size * 2)
        return false;
    for (size_t i = 0; i < size; ++i) {
        int high = hexDigit(hex[2 * i]), low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

void putU16(std::vector<unsigned char>& buffer, size_t offset, std::uint16_t value) {
    buffer[offset] = static_cast<unsigned char>(value);
    buffer[offset + 1] = static_cast<unsigned char>(value >> 8);
}

void putU32(std::vector<unsigned char>& buffer, size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        buffer[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t getU32(const std::vector<unsigned char>& buffer, size_t offset) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(buffer[offset + i]) << (8 * i);
    return value;
}

std::uint16_t getU16(const std::vector<unsigned char>& buffer, size_t offset) {
    return static_cast<std::uint16_t>(buffer[offset] | (buffer[offset + 1] << 8));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void throwOsError(const std::filesystem::path& path, const char* action) {
    int error = errno;
    throw DatabaseFileError(DatabaseFileError::Kind::CannotOpen, error,
                            std::string(action) + " " + path.string() + ": " +
                                std::strerror(error));
}

std::vector<unsigned char> encodeLogHeader(const DatabaseIdentity& identity) {
    std::vector<unsigned char> buffer(kFileSize, 0);
    std::memcpy(&buffer[kMagicOffset], kMagic, sizeof kMagic);
    putU32(buffer, kVersionOffset, kFormatVersion);
    putU32(buffer, kHeaderSizeOffset, kHeaderSize);
    if (!fromHex(identity.databaseId, &buffer[kDatabaseIdOffset], kDatabaseIdSize))
        throw std::invalid_argument("database id is not 32 hex digits");
    if (identity.dataLogicalName.size() > kNameFieldSize ||
        identity.logLogicalName.size() > kNameFieldSize)
        throw std::invalid_argument("logical file name too long");
    putU16(buffer, kDataNameLengthOffset,
           static_cast<std::uint16_t>(identity.dataLogicalName.size()));
    putU16(buffer, kLogNameLengthOffset,
           static_cast<std::uint16_t>(identity.logLogicalName.size()));
    std::memcpy(&buffer[kDataNameOffset], identity.dataLogicalName.data(),
                identity.dataLogicalName.size());
    std::memcpy(&buffer[kLogNameOffset], identity.logLogicalName.data(),
                identity.logLogicalName.size());
    putU32(buffer, kChecksumOffset, crc32(buffer.data(), kChecksumOffset));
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
    if (getU32(buffer, kVersionOffset) != kFormatVersion ||
        getU32(buffer, kHeaderSizeOffset) != kHeaderSize)
        throw notLog("unknown format version");
    if (getU32(buffer, kChecksumOffset) != crc32(buffer.data(), kChecksumOffset))
        throw DatabaseFileError(DatabaseFileError::Kind::Damaged, 0,
                                path.string() + ": log file header checksum mismatch");
    std::uint16_t dataLength = getU16(buffer, kDataNameLengthOffset);
    std::uint16_t logLength = getU16(buffer, kLogNameLengthOffset);
    if (dataLength > kNameFieldSize || logLength > kNameFieldSize)
        throw notLog("name length out of range");
    DatabaseIdentity identity;
    identity.databaseId = toHex(&buffer[kDatabaseIdOffset], kDatabaseIdSize);
    identity.dataLogicalName.assign(reinterpret_cast<const char*>(&buffer[kDataNameOffset]),
                                    dataLength);
    identity.logLogicalName.assign(reinterpret_cast<const char*>(&buffer[kLogNameOffset]),
                                   logLength);
    return identity;
}

void writeAllAndSync(int fd, const std::vector<unsigned char>& buffer,
                     const std::filesystem::path& path) {
    size_t written = 0;
    while (written < buffer.size()) {
        ssize_t n = ::write(fd, buffer.data() + written, buffer.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwOsError(path, "cannot write");
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        throwOsError(path, "cannot sync");
}

void createDataFile(const std::filesystem::path& dataFile, const DatabaseIdentity& identity) {
    {
        // O_EXCL: never take over a file that appeared meanwhile.
        FileDescriptor fd(::open(dataFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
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

} // namespace

DatabaseIdentity DatabaseIdentity::fresh(std::string dataLogicalName, std::string logLogicalName) {
    std::array<unsigned char, kDatabaseIdSize> id{};
    if (RAND_bytes(id.data(), static_cast<int>(id.size())) != 1)
        throw std::runtime_error("no random bytes for a database id");
    return {toHex(id.data(), id.size()), std::move(dataLogicalName), std::move(logLogicalName)};
}

void writeLogFile(const std::filesystem::path& logFile, const DatabaseIdentity& identity) {
    FileDescriptor fd(::open(logFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throwOsError(logFile, "cannot create");
    writeAllAndSync(fd.get(), encodeLogHeader(identity), logFile);
}

DatabaseIdentity readLogFile(const std::filesystem::path& logFile) {
    FileDescriptor fd(::open(logFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throwOsError(logFile, "cannot open");
    std::vector<unsigned char> buffer(kHeaderSize);
    size_t got = 0;
    while (got < buffer.size()) {
        ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwOsError(logFile, "cannot read");
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    buffer.resize(got);
    return decodeLogHeader(buffer, logFile);
}

DatabaseIdentity readDataFileIdentity(const std::filesystem::path& dataFile) {
    if (::access(dataFile.c_str(), R_OK | W_OK) != 0)
        throwOsError(dataFile, "cannot open");
    try {
        SqliteConnection connection(dataFile, SqliteConnection::Mode::OpenExisting);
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
    syncDirectory(dataFile.parent_path());
    if (logFile.parent_path() != dataFile.parent_path())
        syncDirectory(logFile.parent_path());
}

void syncDirectory(const std::filesystem::path& directory) {
    FileDescriptor fd(
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

} // namespace standin::storage
