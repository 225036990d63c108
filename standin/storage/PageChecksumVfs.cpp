#include "storage/PageChecksumVfs.h"

#include "common/Crc32c.h"
#include "common/LittleEndian.h"
#include "storage/SqliteFileFormat.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <sqlite3.h>

namespace standin::storage {

namespace {

constexpr const char* kVfsName = "standin-checksums";

// The stored value: CRC32C of the rest of the page, then its complement, so that a page of
// zeros never passes.
void computeChecksum(const unsigned char* page, std::size_t pageSize, unsigned char out[8]) {
    std::uint32_t crc = crc32c(0, page, pageSize - kPageChecksumBytes);
    storeLe(out, crc);
    storeLe(out + 4, static_cast<std::uint32_t>(~crc));
}

bool isPageSize(int amount) {
    return amount >= 512 && amount <= 65536 && (amount & (amount - 1)) == 0;
}

struct ChecksumFile {
    sqlite3_file base;
    bool mainDatabase;
    bool stamp; // page 1 said the file reserves room for checksums
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_vfs* rootVfs = nullptr;
sqlite3_vfs checksumVfs;
sqlite3_io_methods checksumMethods;

ChecksumFile* self(sqlite3_file* file) {
    return reinterpret_cast<ChecksumFile*>(file);
}

void notePageOne(ChecksumFile* file, const void* data, int amount, sqlite3_int64 offset) {
    if (file->mainDatabase && offset == 0 && amount >= static_cast<int>(sqlitefile::kHeaderSize))
        file->stamp = static_cast<const unsigned char*>(data)[sqlitefile::kReservedBytesOffset] ==
                      kPageChecksumBytes;
}

int xClose(sqlite3_file* file) {
    return self(file)->real()->pMethods->xClose(self(file)->real());
}

int xRead(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
    auto* f = self(file);
    int rc = f->real()->pMethods->xRead(f->real(), data, amount, offset);
    if (rc == SQLITE_OK)
        notePageOne(f, data, amount, offset);
    return rc;
}

int xWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    auto* f = self(file);
    notePageOne(f, data, amount, offset);
    if (f->mainDatabase && f->stamp && isPageSize(amount) && offset % amount == 0) {
        // The reserved bytes belong to the VFS: SQLite never reads or writes them.
        auto* page = static_cast<unsigned char*>(const_cast<void*>(data));
        computeChecksum(page, static_cast<std::size_t>(amount), page + amount - kPageChecksumBytes);
    }
    return f->real()->pMethods->xWrite(f->real(), data, amount, offset);
}

#define FORWARD(name, signature, arguments)                                                        \
    auto name signature {                                                                          \
        return self(file)->real()->pMethods->name arguments;                                       \
    }

FORWARD(xTruncate, (sqlite3_file * file, sqlite3_int64 size)->int, (self(file)->real(), size))
FORWARD(xSync, (sqlite3_file * file, int flags)->int, (self(file)->real(), flags))
FORWARD(xFileSize, (sqlite3_file * file, sqlite3_int64* size)->int, (self(file)->real(), size))
FORWARD(xLock, (sqlite3_file * file, int level)->int, (self(file)->real(), level))
FORWARD(xUnlock, (sqlite3_file * file, int level)->int, (self(file)->real(), level))
FORWARD(xCheckReservedLock, (sqlite3_file * file, int* out)->int, (self(file)->real(), out))
FORWARD(xSectorSize, (sqlite3_file * file)->int, (self(file)->real()))
FORWARD(xDeviceCharacteristics, (sqlite3_file * file)->int, (self(file)->real()))
FORWARD(xShmMap, (sqlite3_file * file, int page, int size, int extend, void volatile** out)->int,
        (self(file)->real(), page, size, extend, out))
FORWARD(xShmLock, (sqlite3_file * file, int offset, int n, int flags)->int,
        (self(file)->real(), offset, n, flags))
FORWARD(xShmUnmap, (sqlite3_file * file, int deleteFlag)->int, (self(file)->real(), deleteFlag))
#undef FORWARD

void xShmBarrier(sqlite3_file* file) {
    self(file)->real()->pMethods->xShmBarrier(self(file)->real());
}

int xFileControl(sqlite3_file* file, int op, void* argument) {
    auto* real = self(file)->real();
    return real->pMethods->xFileControl(real, op, argument);
}

// Memory-mapped reads would bypass nothing here, but they are off: say so plainly.
int xFetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
}
int xUnfetch(sqlite3_file*, sqlite3_int64, void*) {
    return SQLITE_OK;
}

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* f = self(file);
    f->mainDatabase = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    f->stamp = false;
    int rc = rootVfs->xOpen(rootVfs, name, f->real(), flags, outFlags);
    // A file whose real open failed must have no methods, so that SQLite does not close it.
    f->base.pMethods = f->real()->pMethods ? &checksumMethods : nullptr;
    return rc;
}

void install() {
    rootVfs = sqlite3_vfs_find(nullptr);
    checksumVfs = *rootVfs;
    checksumVfs.zName = kVfsName;
    checksumVfs.szOsFile = static_cast<int>(sizeof(ChecksumFile)) + rootVfs->szOsFile;
    checksumVfs.xOpen = xOpen;
    checksumVfs.pNext = nullptr;

    checksumMethods = sqlite3_io_methods{3,
                                         xClose,
                                         xRead,
                                         xWrite,
                                         xTruncate,
                                         xSync,
                                         xFileSize,
                                         xLock,
                                         xUnlock,
                                         xCheckReservedLock,
                                         xFileControl,
                                         xSectorSize,
                                         xDeviceCharacteristics,
                                         xShmMap,
                                         xShmLock,
                                         xShmBarrier,
                                         xShmUnmap,
                                         xFetch,
                                         xUnfetch};
    sqlite3_vfs_register(&checksumVfs, 1);
}

} // namespace

void installPageChecksums() {
    static std::once_flag once;
    std::call_once(once, install);
}

void reservePageChecksums(sqlite3* db) {
    int reserve = kPageChecksumBytes;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
}

bool fileHasPageChecksums(const unsigned char* firstPage) {
    return firstPage[sqlitefile::kReservedBytesOffset] == kPageChecksumBytes;
}

bool pageChecksumMatches(const unsigned char* page, std::size_t pageSize) {
    unsigned char expected[kPageChecksumBytes];
    computeChecksum(page, pageSize, expected);
    return std::memcmp(expected, page + pageSize - kPageChecksumBytes, kPageChecksumBytes) == 0;
}

} // namespace standin::storage
