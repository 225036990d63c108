#include "tds/ByteWriter.h"

#include "common/LittleEndian.h"
#include "tds/Utf16.h"

namespace standin::tds {

namespace {

template <typename T> void appendLe(std::vector<std::uint8_t>& out, T value) {
    std::size_t at = out.size();
    out.resize(at + sizeof(T));
    storeLe(out.data() + at, value);
}

} // namespace

void ByteWriter::u16le(std::uint16_t value) {
    appendLe(out_, value);
}

void ByteWriter::u32le(std::uint32_t value) {
    appendLe(out_, value);
}

void ByteWriter::u64le(std::uint64_t value) {
    appendLe(out_, value);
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
    storeLe(&out_.at(at + 1) - 1, value);
}

} // namespace standin::tds
