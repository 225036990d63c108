#include "engine/session/SessionOptions.h"

#include <algorithm>

namespace standin::engine {

namespace {

// SQL Server's bits of the user options, as @@OPTIONS gives them.
enum OptionBit : std::int64_t {
    kImplicitTransactions = 2,
    kCursorCloseOnCommit = 4,
    kAnsiWarnings = 8,
    kAnsiPadding = 16,
    kAnsiNulls = 32,
    kArithAbort = 64,
    kQuotedIdentifier = 256,
    kNoCount = 512,
    kAnsiNullDefaultOn = 1024,
    kConcatNullYieldsNull = 4096,
    kXactAbort = 16384,
};

} // namespace

std::int64_t SessionOptions::optionBits() const {
    std::int64_t bits = kAnsiWarnings | kAnsiPadding | kAnsiNulls | kQuotedIdentifier |
                        kAnsiNullDefaultOn | kConcatNullYieldsNull;
    if (implicitTransactions)
        bits |= kImplicitTransactions;
    if (cursorCloseOnCommit)
        bits |= kCursorCloseOnCommit;
    if (arithAbort)
        bits |= kArithAbort;
    if (noCount)
        bits |= kNoCount;
    if (xactAbort)
        bits |= kXactAbort;
    return bits;
}

std::chrono::milliseconds SessionOptions::lockWait(std::chrono::milliseconds longest) const {
    if (lockTimeoutMs < 0)
        return longest;
    return std::min(longest, std::chrono::milliseconds(lockTimeoutMs));
}

} // namespace standin::engine
