#include "common/Crc32c.h"

#include "common/LittleEndian.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace standin {

namespace {

constexpr std::uint32_t kReflectedPolynomial = 0x82F63B78;

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value >> 1) ^ ((value & 1) ? kReflectedPolynomial : 0);
        table[i] = value;
    }
    return table;
}

constexpr auto kTable = makeTable();

// Raw register update (no pre/post inversion) in plain C++.
std::uint32_t updatePortable(std::uint32_t state, const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        state = kTable[(state ^ p[i]) & 0xFF] ^ (state >> 8);
    return state;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t
updateHardware(std::uint32_t state, const unsigned char* p, std::size_t n) {
    std::uint64_t wide = state;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        wide = _mm_crc32_u64(wide, word);
    }
    auto narrow = static_cast<std::uint32_t>(wide);
    for (; n > 0; --n, ++p)
        narrow = _mm_crc32_u8(narrow, *p);
    return narrow;
}

// Four stripes in one loop: four independent dependency chains keep the CRC unit busy.
__attribute__((target("sse4.2"))) void updateFourHardware(std::array<std::uint32_t, 4>& states,
                                                          const unsigned char* p,
                                                          std::size_t stripe) {
    std::uint64_t a = states[0], b = states[1], c = states[2], d = states[3];
    const unsigned char* pa = p;
    const unsigned char* pb = p + stripe;
    const unsigned char* pc = p + 2 * stripe;
    const unsigned char* pd = p + 3 * stripe;
    std::size_t words = stripe / 8;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint64_t wa, wb, wc, wd;
        std::memcpy(&wa, pa + 8 * i, 8);
        std::memcpy(&wb, pb + 8 * i, 8);
        std::memcpy(&wc, pc + 8 * i, 8);
        std::memcpy(&wd, pd + 8 * i, 8);
        a = _mm_crc32_u64(a, wa);
        b = _mm_crc32_u64(b, wb);
        c = _mm_crc32_u64(c, wc);
        d = _mm_crc32_u64(d, wd);
    }
    states = {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b),
              static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(d)};
}

// Static initialisers may run before the compiler's own CPU probe: ask it to probe first.
const bool kHasHardware = (__builtin_cpu_init(), __builtin_cpu_supports("sse4.2"));
#else
const bool kHasHardware = false;
#endif

std::uint32_t update(std::uint32_t state, const unsigned char* p, std::size_t n) {
#if defined(__x86_64__)
    if (kHasHardware)
        return updateHardware(state, p, n);
#endif
    return updatePortable(state, p, n);
}

} // namespace

std::uint32_t crc32c(std::uint32_t crc, const void* data, std::size_t length) {
    return ~update(~crc, static_cast<const unsigned char*>(data), length);
}

std::uint32_t stripedCrc32c(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t stripe = length / 4;
    std::array<std::uint32_t, 4> states{~0u, ~0u, ~0u, ~0u};
    std::size_t done = 0; // bytes of each stripe already folded in
#if defined(__x86_64__)
    if (kHasHardware) {
        updateFourHardware(states, bytes, stripe);
        done = stripe / 8 * 8;
    }
#endif
    for (std::size_t i = 0; i < 4; ++i) {
        std::size_t end = (i == 3) ? length - 3 * stripe : stripe;
        states[i] = update(states[i], bytes + i * stripe + done, end - done);
    }
    unsigned char folded[16];
    for (std::size_t i = 0; i < 4; ++i)
        storeLe(folded + 4 * i, static_cast<std::uint32_t>(~states[i]));
    return crc32c(0, folded, sizeof folded);
}

} // namespace standin
