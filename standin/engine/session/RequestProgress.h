#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace standin::engine {

// How far a session's running statement has got, as sys.dm_exec_requests shows it. The
// statement's thread adds its work with one relaxed atomic add per piece, so that a reader
// never waits for the statement and the statement never waits for a reader.
class RequestProgress {
public:
    struct Estimate {
        float percent = 0;            // of the work done, 0 to 100
        std::int64_t remainingMs = 0; // from the rate so far; 0 while unknown
    };

    // A statement that reports its progress starts with its whole work in any unit.
    void start(std::uint64_t total);
    void advance(std::uint64_t units);
    // The statement has ended or reports nothing: 0 percent, nothing left to estimate, no pace.
    void clear();
    // Tests only, before start: the work is spread over at least `least`, each hundredth of
    // it waiting until its share of that time has passed or until `cancelled` says so.
    void pace(std::chrono::milliseconds least, std::function<bool()> cancelled);
    Estimate estimate() const; // any thread

private:
    using Clock = std::chrono::steady_clock;

    void keepPace(std::uint64_t done) const;

    std::atomic<std::uint64_t> total_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<Clock::rep> started_{0};
    // Set before the work's threads start and cleared after they end.
    std::chrono::milliseconds pace_{0};
    std::function<bool()> cancelled_;
};

} // namespace standin::engine
