#pragma once

#include "common/SqlMessage.h"
#include "engine/session/RequestProgress.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace standin::maintenance {

// How far a long statement has got, told two ways from one count: the request's
// percent_complete, and for WITH STATS = n of BACKUP and RESTORE "n percent processed."
// (3211) each time the work passes another n percent, sent to the client at once.
class ProgressReport {
public:
    using Send = std::function<void(const SqlMessage&)>;

    // No step: the statement asked for no messages; the request shows its progress all the
    // same. `total` is the whole work in any unit (bytes, pages).
    ProgressReport(std::optional<int> step, std::uint64_t total, Send send,
                   engine::RequestProgress& shown);
    void advance(std::uint64_t units);

private:
    std::optional<int> step_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    int reported_ = 0; // the last percentage sent
    Send send_;
    engine::RequestProgress& shown_;
};

} // namespace standin::maintenance
