#pragma once

#include <cstddef>
#include <cstdint>

namespace standin {

// CRC32C (Castagnoli). `crc` continues an earlier result; start with 0.
std::uint32_t crc32c(std::uint32_t crc, const void* data, std::size_t length);

// The payload checksum of a block: four stripes checksummed side by side, then the CRC32C of
// the four stripe CRCs (docs/backup-format.md). Four chains side by side run faster.
std::uint32_t stripedCrc32c(const void* data, std::size_t length);

} // namespace standin
