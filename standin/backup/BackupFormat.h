#pragma once

// Offsets and sizes of the backup file's fields; docs/backup-format.md describes the format.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace standin::backup {

inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr std::size_t kPageSize = 8192; // SQL Server's page, for the counts reported
inline constexpr std::size_t kMaxFiles = 16;

namespace set_header {
inline constexpr std::string_view kMagic{"SSBAKSET", 8};
inline constexpr std::size_t kMagicOffset = 0;      // 8 bytes
inline constexpr std::size_t kVersionOffset = 8;    // u32
inline constexpr std::size_t kLengthOffset = 12;    // u32: whole header, checksum included
inline constexpr std::size_t kSetIdOffset = 16;     // u64
inline constexpr std::size_t kCreatedOffset = 24;   // u64: ms since 1970
inline constexpr std::size_t kFileCountOffset = 32; // u32
inline constexpr std::size_t kFlagsOffset = 36;     // u32: kCopyOnly, other bits 0
inline constexpr std::uint32_t kCopyOnly = 1;
inline constexpr std::size_t kFixedSize = 40;   // then name, file entries, checksum
inline constexpr std::size_t kChecksumSize = 4; // CRC32C of everything before it
inline constexpr std::size_t kMaxLength = 64 * 1024;
} // namespace set_header

namespace block {
inline constexpr std::string_view kMagic{"BLK1", 4};
inline constexpr std::size_t kMagicOffset = 0;       // 4 bytes
inline constexpr std::size_t kFileIndexOffset = 4;   // u16
inline constexpr std::size_t kReservedOffset = 6;    // u16
inline constexpr std::size_t kFileOffsetOffset = 8;  // u64: payload's offset in its file
inline constexpr std::size_t kLengthOffset = 16;     // u32: payload length
inline constexpr std::size_t kPayloadCrcOffset = 20; // u32: striped CRC32C of the payload
inline constexpr std::size_t kSequenceOffset = 24;   // u32
inline constexpr std::size_t kHeaderCrcOffset = 28;  // u32: CRC32C(set id, bytes [0, 28))
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kMaxPayload = 1024 * 1024;
} // namespace block

namespace trailer {
inline constexpr std::string_view kMagic{"SSBAKEND", 8};
inline constexpr std::size_t kMagicOffset = 0;         // 8 bytes
inline constexpr std::size_t kSetIdOffset = 8;         // u64
inline constexpr std::size_t kBlockCountOffset = 16;   // u64
inline constexpr std::size_t kPayloadBytesOffset = 24; // u64
inline constexpr std::size_t kReservedOffset = 32;     // u32
inline constexpr std::size_t kCrcOffset = 36;          // u32: CRC32C of bytes [0, 36)
inline constexpr std::size_t kSize = 40;
} // namespace trailer

} // namespace standin::backup
