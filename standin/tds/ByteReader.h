#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace standin::tds {

// Reads little- and big-endian fields from untrusted bytes. Every read is checked against
// the end of the data; running past it throws ProtocolError.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::uint8_t u8();
    std::uint16_t u16le();
    std::uint32_t u32le();
    std::uint64_t u64le();
    std::uint16_t u16be();
    std::uint32_t u32be();
    std::span<const std::uint8_t> bytes(std::size_t count);
    void skip(std::size_t count) { bytes(count); }

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return data_.size() - position_; }
    std::span<const std::uint8_t> rest() const { return data_.subspan(position_); }

    // The bytes [offset, offset + count) of the whole data, checked.
    std::span<const std::uint8_t> slice(std::size_t offset, std::size_t count) const;

private:
    std::span<const std::uint8_t> data_;
    std::size_t position_ = 0;
};

} // namespace standin::tds
