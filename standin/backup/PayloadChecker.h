#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace standin::backup {

// Checks block payloads and hands them on, on a second thread, while the reader already
// reads the next block: reading and checksumming then overlap instead of adding up.
class PayloadChecker {
public:
    using Sink = std::function<void(std::uint16_t, std::uint64_t, std::span<const std::byte>)>;

    explicit PayloadChecker(const Sink& sink);
    ~PayloadChecker();
    PayloadChecker(const PayloadChecker&) = delete;
    PayloadChecker& operator=(const PayloadChecker&) = delete;

    // A buffer of `size` bytes free for the next payload; rethrows a failure of an earlier
    // block.
    std::byte* nextBuffer(std::size_t size);
    // Queues the payload just read into the buffer nextBuffer gave. `onMismatch` makes the
    // exception thrown when its checksum fails.
    void submit(std::size_t length, std::uint32_t expectedCrc, std::uint16_t fileIndex,
                std::uint64_t fileOffset, std::function<std::exception_ptr()> onMismatch);
    // Waits until every queued payload is checked and handed on; rethrows the first failure.
    void finish();

private:
    struct Job {
        std::byte* buffer = nullptr;
        std::size_t length = 0;
        std::uint32_t expectedCrc = 0;
        std::uint16_t fileIndex = 0;
        std::uint64_t fileOffset = 0;
        std::function<std::exception_ptr()> onMismatch;
    };

    void work();
    void rethrowFailure();

    static constexpr std::size_t kBuffers = 3;
    const Sink& sink_;
    std::vector<std::vector<std::byte>> buffers_{kBuffers};
    std::size_t nextIndex_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Job> queue_; // oldest first
    std::size_t busy_ = 0;   // buffers queued or being checked
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread worker_;
};

} // namespace standin::backup
