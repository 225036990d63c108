#include "backup/BackupReader.h"

#include "backup/BackupError.h"
#include "backup/BackupFormat.h"
#include "backup/BatchQueue.h"
#include "backup/FieldCodec.h"
#include "common/Crc32c.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace standin::backup {

namespace {

// The read-ahead: four batches of four blocks, for large writes with 16 MB in flight at most.
constexpr std::size_t kReadAheadBatches = 4;
constexpr std::size_t kBatchBytes = 4 * block::kMaxPayload;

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

// Ends the walk when the user of the payloads wants no more of them.
struct WalkStopped {};

// Where a block's payload is and what it must hash to, as its header says.
struct PayloadRef {
    std::uint64_t offset = 0; // in the backup file
    std::uint32_t length = 0;
    std::uint32_t crc = 0;
    WalkPosition at; // the walk at the block, for the error
};

void readCheckedPayload(int fd, std::byte* into, const PayloadRef& ref) {
    if (readAt(fd, into, ref.length, ref.offset) != ref.length)
        throw BackupError(BackupFault::EndOfFile, "block payload cut off");
    if (stripedCrc32c(into, ref.length) != ref.crc)
        throw damagedAt(ref.at, "block payload fails its checksum");
}

// A walk through one set's blocks up to its trailer, each checked against where the walk is.
struct SetWalk {
    int fd;
    std::uint64_t fileSize;
    const BackupSetHeader& header;
    BatchHandOff* batches; // with batches, payloads are read into them too
    WalkPosition at;
    std::uint64_t offset;                    // of the next block or the trailer
    PayloadBatch* batch = nullptr;           // being filled, not yet published
    std::vector<PayloadRef>* refs = nullptr; // without batches, where the payloads are listed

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
        PayloadRef ref{payloadOffset, length, loadLe<std::uint32_t>(h + block::kPayloadCrcOffset),
                       at};
        if (batches)
            readPayload(ref);
        else if (refs)
            refs->push_back(ref);
        offset = payloadOffset + length;
        at.fileOffset += length;
        at.payloadBytes += length;
        ++at.sequence;
        skipFinishedFiles(header, at);
    }

    // Reads the payload of the block the walk is at into the batch it continues, or a new one,
    // and checks it there while it is still in the processor's cache.
    void readPayload(const PayloadRef& ref) {
        auto fileIndex = static_cast<std::uint16_t>(at.file);
        if (!batch || !batch->continues(fileIndex, at.fileOffset, ref.length)) {
            publishBatch();
            batch = nextBatch();
            batch->start(fileIndex, at.fileOffset);
        }
        readCheckedPayload(fd, batch->end(), ref);
        batch->add(ref.length);
    }

    // Forgets the batch before handing it on: an inline hand-off may throw the sink's error.
    void publishBatch() {
        if (std::exchange(batch, nullptr))
            batches->publish();
    }

    PayloadBatch* nextBatch() {
        PayloadBatch* free = batches->freeBatch();
        if (!free)
            throw WalkStopped{};
        return free;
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

// Walks the blocks and the trailer; returns the offset after the trailer.
std::uint64_t walkBlocks(SetWalk& walk) {
    skipFinishedFiles(walk.header, walk.at);
    for (;;) {
        std::array<std::byte, trailer::kSize> head{};
        std::size_t got = readAt(walk.fd, head.data(), head.size(), walk.offset);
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

// Walks the set into the batches, and marks in the last one where and why the walk ended.
void walkIntoBatches(SetWalk& walk) {
    std::exception_ptr failure;
    try {
        walkBlocks(walk);
    } catch (const WalkStopped&) {
        return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!walk.batch) {
        walk.batch = walk.batches->freeBatch();
        if (!walk.batch)
            return;
        walk.batch->start(0, 0);
    }
    walk.batch->endWalk(failure);
    walk.publishBatch();
}

// Reads and checks the payloads in one buffer that stays in the processor's cache; the failure
// of the first that fails, or null.
std::exception_ptr checkPayloads(int fd, std::span<const PayloadRef> refs,
                                 const BackupReader::BytesChecked& checked) noexcept {
    try {
        PayloadBatch buffer(block::kMaxPayload);
        for (const PayloadRef& ref : refs) {
            readCheckedPayload(fd, buffer.end(), ref);
            if (checked)
                checked(ref.length);
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Gives the batch's payloads to the sink; then throws the failure that ended the walk there.
void useBatch(const PayloadBatch& batch, const BackupReader::PayloadSink& sink) {
    if (!batch.payloads().empty())
        sink(batch.fileIndex(), batch.fileOffset(), batch.payloads());
    if (batch.failure())
        std::rethrow_exception(batch.failure());
}

// Uses each batch as soon as it fills, on the walking thread, in one buffer that stays in the
// processor's cache: the fastest way when the sink itself waits on nothing.
class InlineBatches : public BatchHandOff {
public:
    explicit InlineBatches(const BackupReader::PayloadSink& sink)
        : batch_(block::kMaxPayload), sink_(sink) {}
    PayloadBatch* freeBatch() override { return &batch_; }
    void publish() override { useBatch(batch_, sink_); }

private:
    PayloadBatch batch_;
    const BackupReader::PayloadSink& sink_;
};

// Uses each batch the read-ahead thread publishes, until the one that ends the walk.
void useBatches(BatchQueue& batches, const BackupReader::PayloadSink& sink) {
    for (;;) {
        PayloadBatch& batch = batches.nextFull();
        useBatch(batch, sink);
        if (batch.endsWalk())
            return;
        batches.recycle();
    }
}

} // namespace

BackupReader::BackupReader(const std::filesystem::path& path) : path_(path) {
    fd_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (fd_.get() < 0 || ::fstat(fd_.get(), &info) != 0)
        throw BackupError(BackupFault::CannotOpen, std::strerror(errno), errno);
    if (S_ISDIR(info.st_mode))
        throw BackupError(BackupFault::CannotOpen, std::strerror(EISDIR), EISDIR);
    fileSize_ = static_cast<std::uint64_t>(info.st_size);
    // A hint only: larger read-ahead for a file that is read from start to end.
    ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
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

std::uint64_t BackupReader::walkSet(const SetLocation& set) {
    SetWalk walk{fd_.get(), fileSize_, set.header, nullptr, {}, set.blocksOffset};
    return walkBlocks(walk);
}

SetLocation BackupReader::locateSet(int number) {
    if (number < 1)
        throw BackupError(BackupFault::NoSuchSet, "file number below 1");
    SetLocation set = readHeaderAt(0, 1);
    while (set.number < number) {
        std::uint64_t next = 0;
        try {
            next = walkSet(set);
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
    InlineBatches batches(sink);
    SetWalk walk{fd_.get(), fileSize_, set.header, &batches, {}, set.blocksOffset};
    walkIntoBatches(walk);
}

void BackupReader::verifySet(const SetLocation& set, const BytesChecked& checked) {
    std::vector<PayloadRef> refs;
    SetWalk walk{fd_.get(), fileSize_, set.header, nullptr, {}, set.blocksOffset};
    walk.refs = &refs;
    std::exception_ptr walkFailure; // comes after every payload listed
    try {
        walkBlocks(walk);
    } catch (...) {
        walkFailure = std::current_exception();
    }
    std::span<const PayloadRef> all(refs);
    std::exception_ptr firstHalf, secondHalf;
    {
        std::jthread helper(
            [&] { secondHalf = checkPayloads(fd_.get(), all.subspan(all.size() / 2), checked); });
        firstHalf = checkPayloads(fd_.get(), all.first(all.size() / 2), checked);
    }
    for (const auto& failure : {firstHalf, secondHalf, walkFailure})
        if (failure)
            std::rethrow_exception(failure);
}

void BackupReader::readSetAhead(const SetLocation& set, const PayloadSink& sink) {
    BatchQueue batches(kReadAheadBatches, kBatchBytes);
    SetWalk walk{fd_.get(), fileSize_, set.header, &batches, {}, set.blocksOffset};
    std::jthread reader([&] { walkIntoBatches(walk); });
    try {
        useBatches(batches, sink);
    } catch (...) {
        batches.close();
        throw;
    }
}

std::vector<ListedSet> BackupReader::listSets() {
    std::vector<ListedSet> sets;
    SetLocation set = readHeaderAt(0, 1);
    for (;;) {
        std::uint64_t next = 0;
        try {
            next = walkSet(set);
        } catch (const BackupError&) {
            if (sets.empty())
                throw;
            return sets;
        }
        sets.push_back({set, next - set.offset});
        if (next >= fileSize_)
            return sets;
        try {
            set = readHeaderAt(next, set.number + 1);
        } catch (const BackupError&) {
            return sets;
        }
    }
}

MediaEnd BackupReader::mediaEnd() {
    if (fileSize_ == 0)
        return {};
    SetLocation set = readHeaderAt(0, 1);
    for (;;) {
        std::uint64_t next = 0;
        try {
            next = walkSet(set);
            if (next == fileSize_)
                return {set.number, next};
            set = readHeaderAt(next, set.number + 1);
        } catch (const BackupError& error) {
            throw BackupError(BackupFault::MalformedTail, error.what());
        }
    }
}

} // namespace standin::backup
