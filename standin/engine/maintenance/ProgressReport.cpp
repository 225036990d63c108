#include "engine/maintenance/ProgressReport.h"

#include "common/Messages.h"

#include <algorithm>

namespace standin::maintenance {

ProgressReport::ProgressReport(std::optional<int> step, std::uint64_t total, Send send,
                               engine::RequestProgress& shown)
    : step_(step), total_(total), send_(std::move(send)), shown_(shown) {
    if (step_)
        step_ = std::clamp(*step_, 1, 100);
    shown_.start(total_);
}

void ProgressReport::advance(std::uint64_t units) {
    shown_.advance(units);
    if (!step_)
        return;
    done_ = std::min(total_, done_ + units);
    int percent = total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_);
    while (reported_ + *step_ <= percent) {
        reported_ += *step_;
        send_(msg::percentProcessed(reported_));
    }
}

} // namespace standin::maintenance
