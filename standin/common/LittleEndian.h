#pragma once

#include <cstddef>
#include <cstdint>

namespace standin {

// Little-endian integers at a fixed place in a buffer the caller has sized. Byte is any
// one-byte type (std::byte, unsigned char, std::uint8_t).
template <typename T, typename Byte> void storeLe(Byte* at, T value) {
    static_assert(sizeof(Byte) == 1);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        at[i] = static_cast<Byte>(static_cast<std::uint64_t>(value) >> (8 * i));
}

template <typename T, typename Byte> T loadLe(const Byte* at) {
    static_assert(sizeof(Byte) == 1);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(at[i])) << (8 * i);
    return static_cast<T>(value);
}

} // namespace standin
