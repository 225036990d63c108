#include "engine/session/RequestProgress.h"

#include <algorithm>

namespace standin::engine {

void RequestProgress::start(std::uint64_t total) {
    total_.store(0, std::memory_order_relaxed); // no estimate from a half-written start
    done_.store(0, std::memory_order_relaxed);
    started_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    total_.store(total, std::memory_order_release);
}

void RequestProgress::advance(std::uint64_t units) {
    done_.fetch_add(units, std::memory_order_relaxed);
}

void RequestProgress::clear() {
    total_.store(0, std::memory_order_release);
}

RequestProgress::Estimate RequestProgress::estimate() const {
    const std::uint64_t total = total_.load(std::memory_order_acquire);
    if (total == 0)
        return {};
    const std::uint64_t done = std::min(total, done_.load(std::memory_order_relaxed));
    const auto started =
        Clock::time_point(Clock::duration(started_.load(std::memory_order_relaxed)));
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    Estimate estimate;
    estimate.percent =
        static_cast<float>(100.0 * static_cast<double>(done) / static_cast<double>(total));
    if (done > 0)
        estimate.remainingMs = static_cast<std::int64_t>(std::max(
            0.0, elapsedMs * static_cast<double>(total - done) / static_cast<double>(done)));
    return estimate;
}

} // namespace standin::engine
