#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace standin::server {

// Owns a file descriptor and closes it once.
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
    int release();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Reads what is there (blocking until something is); 0 at end of stream, -1 on error.
long readSome(int fd, std::span<std::uint8_t> buffer);
// Writes everything; false when the peer is gone. Never raises SIGPIPE.
bool writeAll(int fd, std::span<const std::uint8_t> data);

} // namespace standin::server
