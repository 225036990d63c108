#include "backup/BackupReader.h"

#include "backup/BackupError.h"
#include "backup/BackupFormat.h"
#include "backup/FieldCodec.h"
#include "common/Crc32c.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace standin::backup {

namespace {

bool hasMagic(const std::byte* bytes, std::string_view magic) {
    return std::memcmp(bytes, magic.data(), magic.size()) == 0;
}

std::uint32_t blockHeaderCrc(std::uint64_t setId, const std::byte* header) {
    std::array<std::byte, 8> seed{};
    storeLe(seed.data(), setId);
    return crc32c(crc32c(0, seed.data(), seed.size()), header, block::kHeaderCrcOffset);
}

// The state of a walk through one set's blocks.
struct WalkPosition {
    std::size_t file = 0;         // index of the file the next block belongs to
    std::uint64_t fileOffset = 0; // next offset expected in that file
    std::uint32_t sequence = 0;   // next block number
    std::uint64_t payloadBytes = 0;
};

void skipFinishedFiles(const BackupSetHeader& header, WalkPosition& at) {
    while (at.file < header.files.size() && at.fileOffset == header.files[at.file].size) {
        ++at.file;
        at.fileOffset = 0;
    }
}

BackupError damagedAt(const WalkPosition& at, const char* what) {
    return BackupError::damaged(static_cast<int>(at.file), at.fileOffset, what);
}

// A walk through one set's blocks up to its trailer, each checked against where the walk is.
struct SetWalk {
    int fd;
    std::uint64_t fileSize;
    std::vector<std::byte>& buffer;
    const BackupSetHeader& header;
    const BackupReader::PayloadSink* sink; // with a sink, payloads are read and checked too
    WalkPosition at;
    std::uint64_t offset; // of the next block or the trailer

    // The block whose header starts at `h` (`got` bytes of it read).
    void readBlock(const std::byte* h, std::size_t got) {
        if (got < block::kHeaderSize)
            throw BackupError(BackupFault::EndOfFile, "block header cut off");
        if (blockHeaderCrc(header.setId, h) != loadLe<std::uint32_t>(h + block::kHeaderCrcOffset))
            throw damagedAt(at, "block header fails its checksum");
        auto fileIndex = loadLe<std::uint16_t>(h + block::kFileIndexOffset);
        auto fileOffset = loadLe<std::uint64_t>(h + block::kFileOffsetOffset);
        auto length = loadLe<std::uint32_t>(h + block::kLengthOffset);
        if (at.file >= header.files.size() || fileIndex != at.file || fileOffset != at.fileOffset ||
            loadLe<std::uint32_t>(h + block::kSequenceOffset) != at.sequence || length == 0 ||
            length > block::kMaxPayload || length > header.files[at.file].size - at.fileOffset)
            throw damagedAt(at, "block out of order");
        std::uint64_t payloadOffset = offset + block::kHeaderSize;
        if (payloadOffset + length > fileSize)
            throw BackupError(BackupFault::EndOfFile, "block payload cut off");
        if (sink) {
            std::byte* payload = buffer.data();
            if (readAt(fd, payload, length, payloadOffset) != length)
                throw BackupError(BackupFault::EndOfFile, "block payload cut off");
            if (stripedCrc32c(payload, length) !=
                loadLe<std::uint32_t>(h + block::kPayloadCrcOffset))
                throw damagedAt(at, "block payload fails its checksum");
            (*sink)(fileIndex, fileOffset, std::span<const std::byte>(payload, length));
        }
        offset = payloadOffset + length;
        at.fileOffset += length;
        at.payloadBytes += length;
        ++at.sequence;
        skipFinishedFiles(header, at);
    }

    // The trailer that starts at `t`: it must close exactly the blocks walked.
    void readTrailer(const std::byte* t, std::size_t got) {
        if (got < trailer::kSize)
            throw BackupError(BackupFault::EndOfFile, "trailer cut off");
        if (crc32c(0, t, trailer::kCrcOffset) != loadLe<std::uint32_t>(t + trailer::kCrcOffset) ||
            loadLe<std::uint64_t>(t + trailer::kSetIdOffset) != header.setId ||
            loadLe<std::uint64_t>(t + trailer::kBlockCountOffset) != at.sequence ||
            loadLe<std::uint64_t>(t + trailer::kPayloadBytesOffset) != at.payloadBytes ||
            at.file != header.files.size())
            throw damagedAt(at, "trailer does not match the set");
        offset += trailer::kSize;
    }
};

} // namespace

BackupReader::BackupReader(const std::filesystem::path& path) : path_(path) {
    fd_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (fd_.get() < 0 || ::fstat(fd_.get(), &info) != 0)
        throw BackupError(BackupFault::CannotOpen, std::strerror(errno), errno);
    if (S_ISDIR(info.st_mode))
        throw BackupError(BackupFault::CannotOpen, std::strerror(EISDIR), EISDIR);
    fileSize_ = static_cast<std::uint64_t>(info.st_size);
    buffer_.resize(block::kHeaderSize + block::kMaxPayload);
}

SetLocation BackupReader::readHeaderAt(std::uint64_t offset, int number) {
    std::array<std::byte, set_header::kFixedSize> fixed{};
    std::size_t got = readAt(fd_.get(), fixed.data(), fixed.size(), offset);
    auto length = setHeaderLength(std::span(fixed).first(got));
    if (!length)
        throw BackupError(BackupFault::NotABackup, "no backup set header");
    std::vector<std::byte> bytes(*length);
    if (readAt(fd_.get(), bytes.data(), bytes.size(), offset) != bytes.size())
        throw BackupError(BackupFault::EndOfFile, "set header cut off");
    auto header = decodeSetHeader(bytes);
    if (!header)
        throw BackupError(BackupFault::NotABackup, "set header fails its checksum");
    return SetLocation{number, offset, offset + *length, std::move(*header)};
}

std::uint64_t BackupReader::walkSet(const SetLocation& set, const PayloadSink* sink) {
    SetWalk walk{fd_.get(), fileSize_, buffer_, set.header, sink, {}, set.blocksOffset};
    skipFinishedFiles(set.header, walk.at);
    for (;;) {
        std::array<std::byte, trailer::kSize> head{};
        std::size_t got = readAt(fd_.get(), head.data(), head.size(), walk.offset);
        if (got == 0)
            throw BackupError(BackupFault::Incomplete, "set has no trailer");
        if (got >= block::kMagic.size() && hasMagic(head.data(), block::kMagic)) {
            walk.readBlock(head.data(), got);
        } else if (got >= trailer::kMagic.size() && hasMagic(head.data(), trailer::kMagic)) {
            walk.readTrailer(head.data(), got);
            return walk.offset;
        } else if (got < block::kMagic.size()) {
            throw BackupError(BackupFault::EndOfFile, "block cut off");
        } else {
            throw damagedAt(walk.at, "neither a block nor a trailer");
        }
    }
}

SetLocation BackupReader::locateSet(int number) {
    if (number < 1)
        throw BackupError(BackupFault::NoSuchSet, "file number below 1");
    SetLocation set = readHeaderAt(0, 1);
    while (set.number < number) {
        std::uint64_t next = 0;
        try {
            next = walkSet(set, nullptr);
        } catch (const BackupError&) {
            throw BackupError(BackupFault::NoSuchSet, "an earlier set is not complete");
        }
        if (next >= fileSize_)
            throw BackupError(BackupFault::NoSuchSet, "the file holds fewer sets");
        try {
            set = readHeaderAt(next, set.number + 1);
        } catch (const BackupError&) {
            throw BackupError(BackupFault::NoSuchSet, "no set follows");
        }
    }
    return set;
}

void BackupReader::readSet(const SetLocation& set, const PayloadSink& sink) {
    walkSet(set, &sink);
}

MediaEnd BackupReader::mediaEnd() {
    if (fileSize_ == 0)
        return {};
    SetLocation set = readHeaderAt(0, 1);
    for (;;) {
        std::uint64_t next = 0;
        try {
            next = walkSet(set, nullptr);
            if (next == fileSize_)
                return {set.number, next};
            set = readHeaderAt(next, set.number + 1);
        } catch (const BackupError& error) {
            throw BackupError(BackupFault::MalformedTail, error.what());
        }
    }
}

} // namespace standin::backup
