#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace standin::storage {

// What ties a data file and a log file to one database: the unique id written into both
// when the database was created, and the logical names of the two files.
struct DatabaseIdentity {
    std::string databaseId; // 32 lower-case hex digits
    std::string dataLogicalName;
    std::string logLogicalName;

    static DatabaseIdentity fresh(std::string dataLogicalName, std::string logLogicalName);
};

// A data or log file that cannot be read as one: missing, unreadable, or not ours.
class DatabaseFileError : public std::runtime_error {
public:
    enum class Kind { CannotOpen, NotDataFile, NotLogFile, Damaged };
    DatabaseFileError(Kind kind, int osError, const std::string& message)
        : std::runtime_error(message), kind_(kind), osError_(osError) {}
    Kind kind() const { return kind_; }
    int osError() const { return osError_; } // errno for CannotOpen, else 0

private:
    Kind kind_;
    int osError_;
};

// Name of the table inside every data file that holds its identity; user statements
// never see it.
inline constexpr const char* kIdentityTable = "__standin_file";

// Creates both files; fails if either exists. Both are on disk, synced, when it returns.
void createDatabaseFiles(const std::filesystem::path& dataFile,
                         const std::filesystem::path& logFile, const DatabaseIdentity& identity);

// Throws DatabaseFileError NotDataFile also for a file whose schema holds objects the server
// never writes (views, triggers, virtual tables).
DatabaseIdentity readDataFileIdentity(const std::filesystem::path& dataFile);
DatabaseIdentity readLogFile(const std::filesystem::path& logFile);
void writeLogFile(const std::filesystem::path& logFile, const DatabaseIdentity& identity);

// True when the log file was written for the database of the data file.
bool filesBelongTogether(const DatabaseIdentity& data, const DatabaseIdentity& log);

// fsync of a folder, so that a file created or removed in it survives a crash. Throws
// DatabaseFileError when the folder cannot be synced.
void syncFolder(const std::filesystem::path& directory);

} // namespace standin::storage
