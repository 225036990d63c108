#include "tds/ByteWriter.h"

#include "tds/Utf16.h"

namespace standin::tds {

void ByteWriter::u16le(std::uint16_t value) {
    out_.push_back(static_cast<std::uint8_t>(value));
    out_.push_back(static_cast<std::uint8_t>(value >> 8));
}

void ByteWriter::u32le(std::uint32_t value) {
    u16le(static_cast<std::uint16_t>(value));
    u16le(static_cast<std::uint16_t>(value >> 16));
}

void ByteWriter::u64le(std::uint64_t value) {
    u32le(static_cast<std::uint32_t>(value));
    u32le(static_cast<std::uint32_t>(value >> 32));
}

void ByteWriter::u16be(std::uint16_t value) {
    out_.push_back(static_cast<std::uint8_t>(value >> 8));
    out_.push_back(static_cast<std::uint8_t>(value));
}

void ByteWriter::u32be(std::uint32_t value) {
    u16be(static_cast<std::uint16_t>(value >> 16));
    u16be(static_cast<std::uint16_t>(value));
}

std::size_t ByteWriter::utf16(std::string_view utf8, std::size_t maxUnits) {
    return appendUtf16le(out_, utf8, maxUnits);
}

void ByteWriter::bVarChar(std::string_view utf8) {
    std::size_t at = out_.size();
    u8(0);
    std::size_t units = appendUtf16le(out_, utf8, 255);
    out_[at] = static_cast<std::uint8_t>(units);
}

void ByteWriter::usVarChar(std::string_view utf8) {
    std::size_t at = out_.size();
    u16le(0);
    std::size_t units = appendUtf16le(out_, utf8, 0xFFFF);
    setU16le(at, static_cast<std::uint16_t>(units));
}

std::size_t ByteWriter::placeholderU16() {
    std::size_t at = out_.size();
    u16le(0);
    return at;
}

void ByteWriter::patchU16(std::size_t placeholder) {
    setU16le(placeholder, static_cast<std::uint16_t>(out_.size() - placeholder - 2));
}

void ByteWriter::setU16le(std::size_t at, std::uint16_t value) {
    out_[at] = static_cast<std::uint8_t>(value);
    out_[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace standin::tds
