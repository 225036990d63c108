#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace standin::backup {

// Owns a file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Reads up to `length` bytes at `offset`, fewer only at the end of the file.
// Throws BackupError(ReadFailed).
std::size_t readAt(int fd, void* buffer, std::size_t length, std::uint64_t offset);

// Writes all bytes at the current position. Throws BackupError(WriteFailed).
void writeAll(int fd, const void* buffer, std::size_t length);

// Makes a file's data durable, and the entry of a file in its folder.
// Throws BackupError(WriteFailed).
void syncFile(int fd);
void syncFolderOf(const std::filesystem::path& file);

} // namespace standin::backup
