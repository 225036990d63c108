#include "PayloadChecker.h"

#include "Crc32c.h"

namespace standin::backup {

PayloadChecker::PayloadChecker(const Sink& sink) : sink_(sink), worker_([this] { work(); }) {}

PayloadChecker::~PayloadChecker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear(); // what is still queued is not wanted any more
    }
    changed_.notify_all();
    worker_.join();
}

void PayloadChecker::rethrowFailure() {
    if (failure_)
        std::rethrow_exception(failure_);
}

std::byte* PayloadChecker::nextBuffer(std::size_t size) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return busy_ < kBuffers || failure_; });
    rethrowFailure();
    auto& buffer = buffers_[nextIndex_];
    if (buffer.size() < size)
        buffer.resize(size);
    return buffer.data();
}

void PayloadChecker::submit(std::size_t length, std::uint32_t expectedCrc, std::uint16_t fileIndex,
                            std::uint64_t fileOffset,
                            std::function<std::exception_ptr()> onMismatch) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({buffers_[nextIndex_].data(), length, expectedCrc, fileIndex, fileOffset,
                          std::move(onMismatch)});
        ++busy_;
        nextIndex_ = (nextIndex_ + 1) % kBuffers;
    }
    changed_.notify_all();
}

void PayloadChecker::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return busy_ == 0 || failure_; });
    rethrowFailure();
}

void PayloadChecker::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
            if (queue_.empty())
                return;
            job = std::move(queue_.front());
            queue_.erase(queue_.begin());
        }
        std::exception_ptr failure;
        try {
            if (stripedCrc32c(job.buffer, job.length) != job.expectedCrc)
                failure = job.onMismatch();
            else
                sink_(job.fileIndex, job.fileOffset,
                      std::span<const std::byte>(job.buffer, job.length));
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            --busy_;
            if (failure && !failure_)
                failure_ = failure;
            if (failure_)
                queue_.clear(), busy_ = 0;
        }
        changed_.notify_all();
    }
}

} // namespace standin::backup
