#pragma once

#include <cstddef>
#include <cstdint>

namespace standin::storage {

// CRC-32 (IEEE 802.3, as zlib computes it). Pass the previous result to continue a running sum.
std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t previous = 0);

} // namespace standin::storage
