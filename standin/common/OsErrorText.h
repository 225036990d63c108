#pragma once

#include <filesystem>
#include <string>

namespace standin {

// An operating system error as SQL Server words it: its Windows number and text, e.g.
// 2 and "The system cannot find the file specified.". Clients and people know these.
struct OsError {
    int number = 0;
    std::string text;

    // "2(The system cannot find the file specified.)"
    std::string withNumber() const { return std::to_string(number) + "(" + text + ")"; }
};

// errno from an operation on `path`; a missing folder reads differently from a missing file.
OsError osErrorFor(int errnoValue, const std::filesystem::path& path);

} // namespace standin
