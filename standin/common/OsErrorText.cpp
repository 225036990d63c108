#include "common/OsErrorText.h"

#include <cerrno>
#include <cstring>

namespace standin {

OsError osErrorFor(int errnoValue, const std::filesystem::path& path) {
    switch (errnoValue) {
    case ENOENT: {
        std::error_code ignored;
        auto folder = path.parent_path();
        if (!folder.empty() && !std::filesystem::is_directory(folder, ignored))
            return {3, "The system cannot find the path specified."};
        return {2, "The system cannot find the file specified."};
    }
    case ENOTDIR:
        return {3, "The system cannot find the path specified."};
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return {5, "Access is denied."};
    case EBUSY:
        return {32, "The process cannot access the file because it is being used by another "
                    "process."};
    case ENOSPC:
    case EDQUOT: // the user's share of the disk is full: the same to the client
        return {112, "There is not enough space on the disk."};
    case ENAMETOOLONG:
        return {206, "The filename or extension is too long."};
    default:
        return {errnoValue, std::strerror(errnoValue)};
    }
}

} // namespace standin
