#pragma once

#include "common/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace standin::server {

// Reads what is there (blocking until something is); 0 at end of stream, -1 on error.
long readSome(int fd, std::span<std::uint8_t> buffer);
// Writes everything; false when the peer is gone. Never raises SIGPIPE.
bool writeAll(int fd, std::span<const std::uint8_t> data);

} // namespace standin::server
