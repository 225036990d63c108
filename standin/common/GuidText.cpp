#include "common/GuidText.h"

#include <cctype>
#include <cstdio>
#include <random>

namespace standin {

namespace {

// Where the dashes of the 36-character form stand.
constexpr bool isDashPosition(std::size_t at) {
    return at == 8 || at == 13 || at == 18 || at == 23;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper >= 'A' && upper <= 'F' ? upper - 'A' + 10 : -1;
}

// The bytes of SQL Server's layout in the order they weigh when GUIDs are compared.
constexpr std::size_t kComparisonOrder[16] = {10, 11, 12, 13, 14, 15, 8, 9, 6, 7, 4, 5, 0, 1, 2, 3};

} // namespace

std::optional<std::string> parseGuidText(std::string_view text) {
    const bool braced = !text.empty() && text.front() == '{';
    if (braced) {
        if (text.size() < kGuidTextLength + 2 || text[kGuidTextLength + 1] != '}')
            return std::nullopt;
        text = text.substr(1);
    }
    if (text.size() < kGuidTextLength)
        return std::nullopt;
    std::string canonical(text.substr(0, kGuidTextLength));
    for (std::size_t at = 0; at < kGuidTextLength; ++at) {
        char& c = canonical[at];
        if (isDashPosition(at) ? c != '-' : hexDigit(c) < 0)
            return std::nullopt;
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return canonical;
}

std::array<std::uint8_t, 16> guidBytes(std::string_view canonical) {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t count = 0;
    for (std::size_t at = 0; at + 1 < canonical.size() && count < bytes.size();) {
        if (canonical[at] == '-') {
            ++at;
            continue;
        }
        bytes[count++] =
            static_cast<std::uint8_t>(hexDigit(canonical[at]) << 4 | hexDigit(canonical[at + 1]));
        at += 2;
    }
    std::swap(bytes[0], bytes[3]);
    std::swap(bytes[1], bytes[2]);
    std::swap(bytes[4], bytes[5]);
    std::swap(bytes[6], bytes[7]);
    return bytes;
}

std::string guidTextOfBytes(std::span<const std::uint8_t, 16> b) {
    char text[kGuidTextLength + 1];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3],
                  b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

int compareGuids(std::string_view a, std::string_view b) {
    const auto left = guidBytes(a), right = guidBytes(b);
    for (std::size_t at : kComparisonOrder)
        if (left[at] != right[at])
            return left[at] < right[at] ? -1 : 1;
    return 0;
}

std::string randomGuidText() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uint64_t high = random(), low = random();
    high = (high & ~0xF000ULL) | 0x4000ULL;
    low = (low & ~(3ULL << 62)) | (2ULL << 62);
    char text[kGuidTextLength + 1];
    std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX",
                  static_cast<unsigned long long>(high >> 32),
                  static_cast<unsigned long long>((high >> 16) & 0xFFFF),
                  static_cast<unsigned long long>(high & 0xFFFF),
                  static_cast<unsigned long long>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return text;
}

} // namespace standin
