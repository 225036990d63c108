#pragma once

#include <cstdint>
#include <string>

namespace standin::maintenance {

// What a backup set of the stand-in tells of the server that wrote it: SQL Server 2019
// (15.0.2000) with its default sort order and Unicode settings, every block checksummed.
// RESTORE HEADERONLY shows these, and msdb's backupset records the same.
namespace written_by {
inline constexpr int kDatabaseVersion = 904;
inline constexpr int kCompatibilityLevel = 150;
inline constexpr int kSoftwareVendorId = 4608;
inline constexpr int kSoftwareMajor = 15;
inline constexpr int kSoftwareMinor = 0;
inline constexpr int kSoftwareBuild = 2000;
inline constexpr int kSortOrder = 52;
inline constexpr int kUnicodeLocaleId = 1033;
inline constexpr int kUnicodeComparisonStyle = 196609;
inline constexpr int kFlags = 16; // checksums on every block
// The device's block size a set's files were read with: the disk sectors of today.
inline constexpr int kSourceBlockSize = 4096;
} // namespace written_by

// A GUID made of the set's id and a part of it: 0 for the set itself (its BackupSetGUID), n
// for its n-th file (the file's UniqueId).
std::string setPartGuid(std::uint64_t setId, std::int64_t part);

// A time a set's header keeps (ms since 1970) as datetime text, in the server's local time.
std::string backupTimeText(std::uint64_t milliseconds);

} // namespace standin::maintenance
