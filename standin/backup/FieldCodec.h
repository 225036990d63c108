#pragma once

#include "common/LittleEndian.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace standin::backup {

// Appends the little-endian fields of a backup file's headers and journals to a growing buffer.
class FieldWriter {
public:
    template <typename T> void put(T value) {
        std::size_t at = bytes_.size();
        bytes_.resize(at + sizeof(T));
        storeLe(bytes_.data() + at, value);
    }
    void putBytes(std::string_view text) {
        const auto* p = reinterpret_cast<const std::byte*>(text.data());
        bytes_.insert(bytes_.end(), p, p + text.size());
    }
    // u16 length, then the bytes. The caller keeps text below 64 KiB.
    void putText(std::string_view text) {
        put(static_cast<std::uint16_t>(text.size()));
        putBytes(text);
    }
    std::vector<std::byte>& bytes() { return bytes_; }

private:
    std::vector<std::byte> bytes_;
};

// Reads fields from bytes that came from outside. A read past the end sets a sticky failure
// and yields zeros; the caller checks ok() once when it is done.
class FieldReader {
public:
    explicit FieldReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

    template <typename T> T get() {
        if (!take(sizeof(T)))
            return T{};
        return loadLe<T>(bytes_.data() + position_ - sizeof(T));
    }
    std::string getText() {
        auto length = get<std::uint16_t>();
        if (!take(length))
            return {};
        return {reinterpret_cast<const char*>(bytes_.data() + position_ - length), length};
    }
    void seek(std::size_t position) {
        if (position > bytes_.size())
            failed_ = true;
        else
            position_ = position;
    }
    std::size_t position() const { return position_; }
    bool ok() const { return !failed_; }

private:
    bool take(std::size_t count) {
        if (failed_ || bytes_.size() - position_ < count) {
            failed_ = true;
            return false;
        }
        position_ += count;
        return true;
    }

    std::span<const std::byte> bytes_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

} // namespace standin::backup
