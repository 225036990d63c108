#pragma once

#include "common/SqlMessage.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace standin::maintenance {

// WITH STATS = n of BACKUP and RESTORE: "n percent processed." (3211) each time the work
// passes another n percent of its bytes, sent to the client at once.
class ProgressReport {
public:
    using Send = std::function<void(const SqlMessage&)>;

    // No step: the statement asked for no report, and advance does nothing.
    ProgressReport(std::optional<int> step, std::uint64_t total, Send send);
    void advance(std::uint64_t bytes);

private:
    std::optional<int> step_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    int reported_ = 0; // the last percentage sent
    Send send_;
};

} // namespace standin::maintenance
