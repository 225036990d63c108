#include "engine/session/RequestProgress.h"

#include <algorithm>
#include <thread>

namespace standin::engine {

void RequestProgress::start(std::uint64_t total) {
    total_.store(0, std::memory_order_relaxed); // no estimate from a half-written start
    done_.store(0, std::memory_order_relaxed);
    started_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    total_.store(total, std::memory_order_release);
}

void RequestProgress::advance(std::uint64_t units) {
    if (pace_.count() == 0) {
        done_.fetch_add(units, std::memory_order_relaxed);
        return;
    }
    // Paced, in hundredths of the work, so that even work done in one piece rises evenly.
    const std::uint64_t hundredth =
        std::max<std::uint64_t>(1, total_.load(std::memory_order_acquire) / 100);
    while (units > 0) {
        const std::uint64_t piece = std::min(units, hundredth);
        units -= piece;
        keepPace(done_.fetch_add(piece, std::memory_order_relaxed) + piece);
    }
}

void RequestProgress::clear() {
    total_.store(0, std::memory_order_release);
    pace_ = std::chrono::milliseconds(0);
    cancelled_ = nullptr;
}

void RequestProgress::pace(std::chrono::milliseconds least, std::function<bool()> cancelled) {
    pace_ = least;
    cancelled_ = std::move(cancelled);
}

void RequestProgress::keepPace(std::uint64_t done) const {
    const std::uint64_t total = total_.load(std::memory_order_acquire);
    if (total == 0)
        return;
    const auto started =
        Clock::time_point(Clock::duration(started_.load(std::memory_order_relaxed)));
    const auto due =
        started +
        std::chrono::duration_cast<Clock::duration>(
            pace_ * (static_cast<double>(std::min(done, total)) / static_cast<double>(total)));
    // In short naps, so that a cancel ends the wait soon.
    while (Clock::now() < due && !cancelled_())
        std::this_thread::sleep_for(
            std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(20)));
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
