#pragma once

#include "common/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace standin::backup {

// Reads up to `length` bytes at `offset`, fewer only at the end of the file.
// Throws BackupError(ReadFailed).
std::size_t readAt(int fd, void* buffer, std::size_t length, std::uint64_t offset);

// Writes all bytes at the current position, or at `offset`. Throws BackupError(WriteFailed).
void writeAll(int fd, const void* buffer, std::size_t length);
void writeAllAt(int fd, const void* buffer, std::size_t length, std::uint64_t offset);

// Makes a file's data durable, and the entry of a file in its folder.
// Throws BackupError(WriteFailed).
void syncFile(int fd);
void syncFolderOf(const std::filesystem::path& file);

} // namespace standin::backup
