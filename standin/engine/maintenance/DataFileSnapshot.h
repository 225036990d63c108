#pragma once

#include "storage/Sqlite.h"

#include <cstdint>
#include <filesystem>
#include <optional>

struct sqlite3_file;

namespace standin::maintenance {

// A transactionally consistent view of a data file while other sessions go on using it: a
// read transaction holds SQLite's shared lock, so no writer can change the file until the
// snapshot ends (writers wait, readers go on). Raw bytes are read through SQLite's own file
// handle: opening and closing another descriptor on the file would drop the process's
// POSIX locks on it.
class DataFileSnapshot {
public:
    explicit DataFileSnapshot(const std::filesystem::path& dataFile); // throws SqliteError
    ~DataFileSnapshot();
    DataFileSnapshot(const DataFileSnapshot&) = delete;
    DataFileSnapshot& operator=(const DataFileSnapshot&) = delete;

    // Bytes of the database as of the snapshot (page count times page size).
    std::uint64_t size() const { return size_; }
    std::uint32_t pageSize() const { return pageSize_; }
    // Bytes of the file on disk, which can differ when it is damaged.
    std::uint64_t fileSize() const;

    // Reads exactly `length` bytes; false when the file ends first (the rest is zeroed).
    // Throws SqliteError on an I/O error.
    bool read(std::uint64_t offset, void* buffer, std::size_t length) const;

    storage::SqliteConnection& connection() { return connection_; }

private:
    storage::SqliteConnection connection_;
    sqlite3_file* file_ = nullptr;
    std::uint32_t pageSize_ = 0;
    std::uint64_t size_ = 0;
};

} // namespace standin::maintenance
