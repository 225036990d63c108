#pragma once

#include "engine/interface/ProtocolRelease.h"

#include <cstdint>
#include <span>
#include <vector>

namespace standin::tds {

// What the server needs from a client's PRELOGIN.
struct PreloginRequest {
    std::uint8_t encryption = 0;
    bool askedFedAuthRequired = false;
};

// Parses the option table (offset/length pairs up to 0xFF); unknown options are skipped.
PreloginRequest parsePrelogin(std::span<const std::uint8_t> payload);

// The reply payload: VERSION (the release's program version), ENCRYPTION (not supported: this
// server has no TLS), INSTOPT, THREADID, MARS and, when asked, FEDAUTHREQUIRED, in that order,
// since some clients read the values in sequence and ignore the offsets.
std::vector<std::uint8_t> buildPreloginReply(const PreloginRequest& request,
                                             const ProtocolRelease& release);

} // namespace standin::tds
