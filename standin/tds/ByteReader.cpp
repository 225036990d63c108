#include "tds/ByteReader.h"

#include "common/LittleEndian.h"
#include "tds/ProtocolError.h"

namespace standin::tds {

std::span<const std::uint8_t> ByteReader::bytes(std::size_t count) {
    if (count > remaining())
        throw ProtocolError("message ends inside a field");
    auto field = data_.subspan(position_, count);
    position_ += count;
    return field;
}

std::span<const std::uint8_t> ByteReader::slice(std::size_t offset, std::size_t count) const {
    if (offset > data_.size() || count > data_.size() - offset)
        throw ProtocolError("offset or length points outside the message");
    return data_.subspan(offset, count);
}

std::uint8_t ByteReader::u8() {
    return bytes(1)[0];
}

std::uint16_t ByteReader::u16le() {
    return loadLe<std::uint16_t>(bytes(2).data());
}

std::uint32_t ByteReader::u32le() {
    return loadLe<std::uint32_t>(bytes(4).data());
}

std::uint64_t ByteReader::u64le() {
    return loadLe<std::uint64_t>(bytes(8).data());
}

std::uint16_t ByteReader::u16be() {
    auto b = bytes(2);
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}

std::uint32_t ByteReader::u32be() {
    auto b = bytes(4);
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | static_cast<std::uint32_t>(b[3]);
}

} // namespace standin::tds
