#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

namespace standin::tds {

// Appends little- and big-endian fields to a byte buffer; lengths written before their
// contents are patched in afterwards through placeholders.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void u8(std::uint8_t value) { out_.push_back(value); }
    void u16le(std::uint16_t value);
    void u32le(std::uint32_t value);
    void u64le(std::uint64_t value);
    void u16be(std::uint16_t value);
    void u32be(std::uint32_t value);
    void bytes(std::span<const std::uint8_t> data) {
        out_.insert(out_.end(), data.begin(), data.end());
    }

    // UTF-8 text as UTF-16LE, at most maxUnits code units; returns the number written.
    std::size_t utf16(std::string_view utf8,
                      std::size_t maxUnits = std::numeric_limits<std::size_t>::max());
    // B_VARCHAR: a one-byte character count, then UTF-16LE (cut at 255 characters).
    void bVarChar(std::string_view utf8);
    // US_VARCHAR: a two-byte character count, then UTF-16LE.
    void usVarChar(std::string_view utf8);

    // Reserves a two-byte little-endian length; patchU16 fills it with the bytes written since.
    std::size_t placeholderU16();
    void patchU16(std::size_t placeholder);
    void setU16le(std::size_t at, std::uint16_t value);

    std::size_t size() const { return out_.size(); }

private:
    std::vector<std::uint8_t>& out_;
};

} // namespace standin::tds
