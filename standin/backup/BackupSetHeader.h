#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace standin::backup {

enum class FileType : char { Data = 'D', Log = 'L' };

struct BackupFileEntry {
    FileType type = FileType::Data;
    std::string logicalName;
    std::string physicalName;
    std::uint64_t size = 0;    // bytes held by the set for this file
    std::uint64_t maxSize = 0; // 0: unlimited
};

// What a backup set says about itself before its contents.
struct BackupSetHeader {
    std::string databaseName;
    std::uint64_t setId = 0;
    std::uint64_t createdMs = 0;
    std::vector<BackupFileEntry> files; // data file first
    bool copyOnly = false;              // WITH COPY_ONLY: outside the database's chain of backups

    std::uint64_t totalBytes() const;
};

std::vector<std::byte> encodeSetHeader(const BackupSetHeader& header);

// The fixed part tells the whole header's length; nullopt when the fixed part is not a
// set header of this format.
std::optional<std::size_t> setHeaderLength(std::span<const std::byte> fixedPart);

// Decodes a whole header (setHeaderLength bytes); nullopt when it fails its checksum or its
// fields do not fit.
std::optional<BackupSetHeader> decodeSetHeader(std::span<const std::byte> bytes);

} // namespace standin::backup
