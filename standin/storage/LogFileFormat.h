#pragma once

#include <cstddef>
#include <cstdint>

// Layout of a database's log file (.ldf). Described in docs/log-file-format.md.
// All integers little-endian.
namespace standin::storage::logfile {

constexpr char kMagic[8] = {'S', 'T', 'N', 'D', 'L', 'D', 'F', '\n'};
constexpr std::uint32_t kFormatVersion = 1;

constexpr std::size_t kMagicOffset = 0;           // 8 bytes
constexpr std::size_t kVersionOffset = 8;         // u32
constexpr std::size_t kHeaderSizeOffset = 12;     // u32: bytes covered by the checksum + 4
constexpr std::size_t kDatabaseIdOffset = 16;     // 16 bytes, also stored in the data file
constexpr std::size_t kDataNameLengthOffset = 32; // u16: bytes of the data file's logical name
constexpr std::size_t kLogNameLengthOffset = 34;  // u16: bytes of the log file's logical name
constexpr std::size_t kDataNameOffset = 36;       // UTF-8, zero padded
constexpr std::size_t kNameFieldSize = 512;       // 128 characters of up to 4 bytes
constexpr std::size_t kLogNameOffset = kDataNameOffset + kNameFieldSize; // 548
constexpr std::size_t kChecksumOffset =
    kLogNameOffset + kNameFieldSize;                     // 1060: CRC-32 of [0, 1060)
constexpr std::size_t kHeaderSize = kChecksumOffset + 4; // 1064
constexpr std::size_t kFileSize = 8192;                  // one page; the rest is zero

constexpr std::size_t kDatabaseIdSize = 16;

} // namespace standin::storage::logfile
