#include "engine/maintenance/DataFileSnapshot.h"

#include <sqlite3.h>

namespace standin::maintenance {

DataFileSnapshot::DataFileSnapshot(const std::filesystem::path& dataFile)
    : connection_(dataFile, storage::SqliteConnection::Mode::OpenExisting) {
    connection_.exec("BEGIN");
    // The first read takes the shared lock (and rolls back a hot journal left by a crash).
    auto pages = connection_.prepare("PRAGMA page_count");
    pages.step();
    auto pageSize = connection_.prepare("PRAGMA page_size");
    pageSize.step();
    pageSize_ = static_cast<std::uint32_t>(pageSize.columnInt(0));
    size_ = static_cast<std::uint64_t>(pages.columnInt(0)) * pageSize_;
    if (sqlite3_file_control(connection_.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file_) !=
            SQLITE_OK ||
        !file_ || !file_->pMethods)
        throw storage::SqliteError(SQLITE_IOERR, "the data file has no open handle");
}

DataFileSnapshot::~DataFileSnapshot() {
    try {
        connection_.exec("ROLLBACK");
    } catch (const storage::SqliteError&) {
        // Closing the connection ends the read transaction all the same.
    }
}

std::uint64_t DataFileSnapshot::fileSize() const {
    sqlite3_int64 size = 0;
    if (file_->pMethods->xFileSize(file_, &size) != SQLITE_OK)
        throw storage::SqliteError(SQLITE_IOERR, "cannot tell the size of the data file");
    return static_cast<std::uint64_t>(size);
}

bool DataFileSnapshot::read(std::uint64_t offset, void* buffer, std::size_t length) const {
    int rc = file_->pMethods->xRead(file_, buffer, static_cast<int>(length),
                                    static_cast<sqlite3_int64>(offset));
    if (rc == SQLITE_IOERR_SHORT_READ)
        return false;
    if (rc != SQLITE_OK)
        throw storage::SqliteError(rc, "cannot read the data file");
    return true;
}

} // namespace standin::maintenance
