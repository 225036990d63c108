#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace standin {

// The loops around the system calls, retried on EINTR, in one place. Each returns 0 or the
// errno of the failure; callers turn that into their own error.

// Writes all bytes at the current position (a file, a pipe or a socket).
[[nodiscard]] int writeFully(int fd, const void* data, std::size_t length);
// Writes all bytes at `offset`.
[[nodiscard]] int writeFullyAt(int fd, const void* data, std::size_t length, std::uint64_t offset);
// Reads up to `length` bytes at `offset` into `got`, fewer only at the end of the file.
[[nodiscard]] int readFullyAt(int fd, void* data, std::size_t length, std::uint64_t offset,
                              std::size_t& got);
// fsync of a folder, so that a file created, renamed or removed in it survives a crash.
[[nodiscard]] int syncDirectory(const std::filesystem::path& directory);

} // namespace standin
