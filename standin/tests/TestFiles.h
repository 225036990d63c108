#pragma once

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace standin::testing {

inline std::filesystem::path makeDataDir() {
    char pattern[] = "/tmp/standin-test-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A fresh folder, removed afterwards.
class TempDir {
public:
    TempDir() : path(makeDataDir()) {}
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeAll(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void flipByte(const std::filesystem::path& path, std::size_t offset) {
    std::string bytes = readAll(path);
    bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0x5A);
    writeAll(path, bytes);
}

} // namespace standin::testing
