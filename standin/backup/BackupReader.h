#pragma once

#include "backup/BackupSetHeader.h"
#include "backup/FileIo.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace standin::backup {

// Where a set starts and what its header says.
struct SetLocation {
    int number = 1;                 // 1-based position in the file
    std::uint64_t offset = 0;       // of its header
    std::uint64_t blocksOffset = 0; // of its first block (or trailer)
    BackupSetHeader header;
};

// A complete set as a listing of the file shows it: where it lies and how many bytes it
// takes, up to the end of its trailer.
struct ListedSet {
    SetLocation location;
    std::uint64_t length = 0;
};

// Where a new set can be appended.
struct MediaEnd {
    int setCount = 0;
    std::uint64_t offset = 0;
};

// Reads a backup file; every field from the file is checked before it is used.
// All failures are BackupError.
class BackupReader {
public:
    explicit BackupReader(const std::filesystem::path& path);

    std::uint64_t fileSize() const { return fileSize_; }

    // Finds set `number` (1-based), walking the earlier sets by their block headers.
    SetLocation locateSet(int number);

    // Reads the whole set and checks every checksum, the order of the blocks and the trailer,
    // handing the payloads to `sink` (file index, offset in that file, bytes) in order, each
    // checked before it is handed over.
    using PayloadSink =
        std::function<void(std::uint16_t, std::uint64_t, std::span<const std::byte>)>;
    void readSet(const SetLocation& set, const PayloadSink& sink);
    // The same with a thread that reads and checks up to 16 MB ahead while the sink works, in
    // page-aligned pieces of up to 4 MB: for a sink that waits on a disk of its own. A sink that
    // throws ends the read with its exception.
    void readSetAhead(const SetLocation& set, const PayloadSink& sink);
    // Checks the whole set as readSet does, for the set's sake alone: it walks the block
    // headers first, then two threads read and check half of the payloads each. The failure
    // reported is the one readSet would meet first. `checked`, when given, hears of each
    // payload's bytes once they passed, from either thread; what it throws ends the check
    // and is thrown from here.
    using BytesChecked = std::function<void(std::uint64_t)>;
    void verifySet(const SetLocation& set, const BytesChecked& checked = {});

    // Every complete set, in order, up to the first that is not: nothing after that one can
    // be found. The first set's own failure when not even it is complete.
    std::vector<ListedSet> listSets();

    // The end of the last complete set. NotABackup when the file holds no set at all,
    // MalformedTail when anything but a complete set follows it. An empty file is empty media.
    MediaEnd mediaEnd();

private:
    SetLocation readHeaderAt(std::uint64_t offset, int number);
    // Walks a set's blocks and trailer by their headers; returns the offset after the trailer.
    std::uint64_t walkSet(const SetLocation& set);

    std::filesystem::path path_;
    UniqueFd fd_;
    std::uint64_t fileSize_ = 0;
};

} // namespace standin::backup
