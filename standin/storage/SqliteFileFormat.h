#pragma once

#include <cstddef>
#include <cstdint>

// The fields of SQLite's file format that the stand-in reads itself, outside SQLite: the
// database header at the start of page 1 and the freelist's trunk pages. Integers in them
// are big-endian. See SQLite's "Database File Format" document.
namespace standin::storage::sqlitefile {

inline constexpr std::size_t kHeaderSize = 100;
inline constexpr char kMagic[] = "SQLite format 3"; // followed by its zero byte

// The database header on page 1.
inline constexpr std::size_t kPageSizeOffset = 16;      // 2 bytes; 1 means 65536
inline constexpr std::size_t kReservedBytesOffset = 20; // 1 byte: unused at each page's end
inline constexpr std::size_t kChangeCounterOffset = 24; // 4 bytes
inline constexpr std::size_t kPageCountOffset = 28;     // 4 bytes, valid as below
inline constexpr std::size_t kFirstTrunkOffset = 32;    // 4 bytes: the freelist's first trunk
inline constexpr std::size_t kFreePagesOffset = 36;     // 4 bytes: trunks and leaves
// The page count is valid when this equals the change counter.
inline constexpr std::size_t kVersionValidForOffset = 92; // 4 bytes

// A trunk page of the freelist: the next trunk (0 ends the list), its number of leaves, then
// the leaves' page numbers.
inline constexpr std::size_t kNextTrunkOffset = 0;
inline constexpr std::size_t kLeafCountOffset = 4;
inline constexpr std::size_t kLeavesOffset = 8;

// SQLite takes its file locks on the bytes from this offset on and never reads or writes the
// page that holds it (the lock-byte page), in a file large enough to have one.
inline constexpr std::uint64_t kLockByteOffset = 0x40000000;

template <typename T> T loadBigEndian(const unsigned char* at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value = (value << 8) | at[i];
    return static_cast<T>(value);
}

} // namespace standin::storage::sqlitefile
