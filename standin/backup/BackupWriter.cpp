#include "backup/BackupWriter.h"

#include "backup/BackupError.h"
#include "backup/BackupFormat.h"
#include "backup/BackupReader.h"
#include "backup/FieldCodec.h"
#include "common/Crc32c.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace standin::backup {

namespace {

// Written data is pushed to the disk in the background every so often, so that the final
// sync has little left to wait for.
constexpr std::uint64_t kWritebackStep = 64ull * 1024 * 1024;

std::uint64_t randomSetId() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

} // namespace

BackupWriter::BackupWriter(const std::filesystem::path& path, MediaInit init,
                           BackupSetHeader header)
    : path_(path), header_(std::move(header)) {
    if (header_.files.empty() || header_.files.size() > kMaxFiles)
        throw std::invalid_argument("a backup set holds 1 to 16 files");
    if (header_.setId == 0)
        header_.setId = randomSetId();
    openMedia(init);
    auto encoded = encodeSetHeader(header_);
    writeAll(fd_.get(), encoded.data(), encoded.size());
    written_ = encoded.size();
    buffer_.resize(block::kHeaderSize + block::kMaxPayload);
    while (file_ < header_.files.size() && header_.files[file_].size == 0)
        ++file_;
}

void BackupWriter::openMedia(MediaInit init) {
    fd_ = UniqueFd(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd_.get() >= 0) {
        created_ = true;
        return;
    }
    if (errno != EEXIST)
        throw BackupError(BackupFault::CannotOpen, std::strerror(errno), errno);
    if (init != MediaInit::Format) {
        // Append and Init both refuse a file that is not a backup; Init ignores a torn tail.
        BackupReader existing(path_);
        if (init == MediaInit::Append) {
            MediaEnd end = existing.mediaEnd();
            setNumber_ = end.setCount + 1;
            startOffset_ = end.offset;
        } else if (existing.fileSize() > 0) {
            existing.locateSet(1);
        }
    }
    fd_ = UniqueFd(::open(path_.c_str(), O_RDWR | O_CLOEXEC));
    struct stat info {};
    if (fd_.get() < 0 || ::fstat(fd_.get(), &info) != 0)
        throw BackupError(BackupFault::CannotOpen, std::strerror(errno), errno);
    if (S_ISDIR(info.st_mode))
        throw BackupError(BackupFault::CannotOpen, std::strerror(EISDIR), EISDIR);
    // A device has no length to cut back and no position to seek: its set is simply written,
    // and a failure is that of the first write (a full device reports it as disk full).
    bool regular = S_ISREG(info.st_mode);
    if (regular && (::ftruncate(fd_.get(), static_cast<off_t>(startOffset_)) != 0 ||
                    ::lseek(fd_.get(), static_cast<off_t>(startOffset_), SEEK_SET) < 0))
        throw BackupError(BackupFault::WriteFailed, std::strerror(errno), errno);
    writebackFrom_ = startOffset_;
}

BackupWriter::~BackupWriter() {
    if (finished_ || fd_.get() < 0)
        return;
    if (created_) {
        ::unlink(path_.c_str());
        return;
    }
    [[maybe_unused]] int ignored = ::ftruncate(fd_.get(), static_cast<off_t>(startOffset_));
}

std::span<std::byte> BackupWriter::payloadBuffer() {
    return std::span(buffer_).subspan(block::kHeaderSize);
}

void BackupWriter::writeBlock(std::uint16_t fileIndex, std::size_t length) {
    if (finished_ || file_ >= header_.files.size() || fileIndex != file_ || length == 0 ||
        length > block::kMaxPayload || length > header_.files[file_].size - fileOffset_)
        throw std::logic_error("backup block out of order or beyond its file's size");
    std::byte* h = buffer_.data();
    std::memcpy(h, block::kMagic.data(), block::kMagic.size());
    storeLe(h + block::kFileIndexOffset, fileIndex);
    storeLe(h + block::kReservedOffset, std::uint16_t{0});
    storeLe(h + block::kFileOffsetOffset, fileOffset_);
    storeLe(h + block::kLengthOffset, static_cast<std::uint32_t>(length));
    storeLe(h + block::kPayloadCrcOffset, stripedCrc32c(h + block::kHeaderSize, length));
    storeLe(h + block::kSequenceOffset, sequence_);
    std::array<std::byte, 8> seed{};
    storeLe(seed.data(), header_.setId);
    storeLe(h + block::kHeaderCrcOffset,
            crc32c(crc32c(0, seed.data(), seed.size()), h, block::kHeaderCrcOffset));
    writeAll(fd_.get(), h, block::kHeaderSize + length);

    written_ += block::kHeaderSize + length;
    payloadBytes_ += length;
    fileOffset_ += length;
    ++sequence_;
    while (file_ < header_.files.size() && fileOffset_ == header_.files[file_].size) {
        ++file_;
        fileOffset_ = 0;
    }
    startWriteback();
}

void BackupWriter::startWriteback() {
    std::uint64_t end = startOffset_ + written_;
    if (end - writebackFrom_ < kWritebackStep)
        return;
    // Only a hint: a failure here shows up again at the final sync.
    ::sync_file_range(fd_.get(), static_cast<off_t>(writebackFrom_),
                      static_cast<off_t>(end - writebackFrom_), SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = end;
}

void BackupWriter::finish() {
    if (finished_ || file_ != header_.files.size())
        throw std::logic_error("backup set finished before all of its files were written");
    std::array<std::byte, trailer::kSize> t{};
    std::memcpy(t.data(), trailer::kMagic.data(), trailer::kMagic.size());
    storeLe(t.data() + trailer::kSetIdOffset, header_.setId);
    storeLe(t.data() + trailer::kBlockCountOffset, static_cast<std::uint64_t>(sequence_));
    storeLe(t.data() + trailer::kPayloadBytesOffset, payloadBytes_);
    storeLe(t.data() + trailer::kCrcOffset, crc32c(0, t.data(), trailer::kCrcOffset));
    writeAll(fd_.get(), t.data(), t.size());
    written_ += t.size();
    syncFile(fd_.get());
    if (created_)
        syncFolderOf(path_);
    finished_ = true;
}

} // namespace standin::backup
