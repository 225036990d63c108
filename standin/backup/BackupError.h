#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace standin::backup {

// What went wrong with a backup file; the statements turn each kind into SQL Server's
// messages.
enum class BackupFault {
    CannotOpen,    // the OS refused to open or create the file: osError
    NotABackup,    // the file does not start with a valid set header
    MalformedTail, // appending: what follows the last complete set is not a set
    Damaged,       // a checksum or the order of blocks failed: fileIndex, fileOffset
    EndOfFile,     // the file ends inside a header, block or trailer
    Incomplete,    // the set ends after a block without a trailer
    NoSuchSet,     // FILE = n beyond the sets in the file
    ReadFailed,    // the OS failed a read: osError
    WriteFailed,   // the OS failed a write or sync: osError
};

class BackupError : public std::runtime_error {
public:
    BackupError(BackupFault fault, std::string detail, int osError = 0)
        : std::runtime_error(std::move(detail)), fault_(fault), osError_(osError) {}

    static BackupError damaged(int fileIndex, std::uint64_t fileOffset, std::string detail) {
        BackupError error(BackupFault::Damaged, std::move(detail));
        error.fileIndex_ = fileIndex;
        error.fileOffset_ = fileOffset;
        return error;
    }

    BackupFault fault() const { return fault_; }
    int osError() const { return osError_; }
    int fileIndex() const { return fileIndex_; }
    std::uint64_t fileOffset() const { return fileOffset_; }

private:
    BackupFault fault_;
    int osError_ = 0;
    int fileIndex_ = 0;
    std::uint64_t fileOffset_ = 0;
};

} // namespace standin::backup
