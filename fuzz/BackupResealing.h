#pragma once

// Puts right every checksum of a mutated backup file, so that a mutation in a header field or
// a payload reaches the code behind the checks instead of stopping at the first one. Walks
// the file as the reader does (docs/backup-format.md): a set header, blocks, a trailer, the
// next set; stops where the structure no longer holds and leaves the rest as it is.

#include "backup/BackupFormat.h"
#include "common/Crc32c.h"
#include "common/LittleEndian.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzzsupport {

namespace detail {

inline bool startsWith(const std::uint8_t* at, std::size_t left, std::string_view magic) {
    return left >= magic.size() &&
           std::string_view(reinterpret_cast<const char*>(at), magic.size()) == magic;
}

// Reseals one set's header; returns its length, or 0 when it cannot be one.
inline std::size_t resealSetHeader(std::uint8_t* at, std::size_t left) {
    namespace hdr = standin::backup::set_header;
    if (!startsWith(at, left, hdr::kMagic) || left < hdr::kFixedSize)
        return 0;
    const auto length = standin::loadLe<std::uint32_t>(at + hdr::kLengthOffset);
    if (length < hdr::kFixedSize + hdr::kChecksumSize || length > hdr::kMaxLength || length > left)
        return 0;
    const std::size_t checked = length - hdr::kChecksumSize;
    standin::storeLe(at + checked, standin::crc32c(0, at, checked));
    return length;
}

// Reseals one block, seeded with its set's id; returns its length with the payload, or 0.
inline std::size_t resealBlock(std::uint8_t* at, std::size_t left, std::uint64_t setId) {
    namespace blk = standin::backup::block;
    if (!startsWith(at, left, blk::kMagic) || left < blk::kHeaderSize)
        return 0;
    const auto payload = standin::loadLe<std::uint32_t>(at + blk::kLengthOffset);
    if (payload > blk::kMaxPayload || payload > left - blk::kHeaderSize)
        return 0;
    standin::storeLe(at + blk::kPayloadCrcOffset,
                     standin::stripedCrc32c(at + blk::kHeaderSize, payload));
    std::array<std::uint8_t, 8> seed{};
    standin::storeLe(seed.data(), setId);
    standin::storeLe(
        at + blk::kHeaderCrcOffset,
        standin::crc32c(standin::crc32c(0, seed.data(), seed.size()), at, blk::kHeaderCrcOffset));
    return blk::kHeaderSize + payload;
}

inline std::size_t resealTrailer(std::uint8_t* at, std::size_t left) {
    namespace end = standin::backup::trailer;
    if (!startsWith(at, left, end::kMagic) || left < end::kSize)
        return 0;
    standin::storeLe(at + end::kCrcOffset, standin::crc32c(0, at, end::kCrcOffset));
    return end::kSize;
}

} // namespace detail

inline void resealBackup(std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    while (const std::size_t header = detail::resealSetHeader(data + at, size - at)) {
        const auto setId =
            standin::loadLe<std::uint64_t>(data + at + standin::backup::set_header::kSetIdOffset);
        at += header;
        while (const std::size_t block = detail::resealBlock(data + at, size - at, setId))
            at += block;
        const std::size_t trailer = detail::resealTrailer(data + at, size - at);
        if (trailer == 0)
            return;
        at += trailer;
    }
}

} // namespace fuzzsupport
