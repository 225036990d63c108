#pragma once

#include "backup/BackupSetHeader.h"
#include "backup/FileIo.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace standin::backup {

enum class MediaInit {
    Append, // keep the sets already in the file and add one after them
    Init,   // overwrite the sets of an existing backup file
    Format, // start the file afresh, whatever it holds
};

// Writes one backup set. Blocks must come in file order; each file's bytes must add up to
// the size its header entry declares. Nothing counts until finish() has written the
// trailer and made the file durable; a writer destroyed before that takes its set back
// out of the file. All failures are BackupError.
class BackupWriter {
public:
    BackupWriter(const std::filesystem::path& path, MediaInit init, BackupSetHeader header);
    ~BackupWriter();
    BackupWriter(const BackupWriter&) = delete;
    BackupWriter& operator=(const BackupWriter&) = delete;

    // The set's position in the file: "on file N".
    int setNumber() const { return setNumber_; }
    std::uint64_t setId() const { return header_.setId; }
    // Bytes of the set in the file so far: once finished, all of them, as the reader lists them.
    std::uint64_t setBytes() const { return written_; }

    // Fill up to kMaxPayload bytes here, then hand them over with writeBlock.
    std::span<std::byte> payloadBuffer();
    void writeBlock(std::uint16_t fileIndex, std::size_t length);

    void finish();

private:
    void openMedia(MediaInit init);
    void startWriteback();

    std::filesystem::path path_;
    BackupSetHeader header_;
    UniqueFd fd_;
    bool created_ = false;
    bool finished_ = false;
    int setNumber_ = 1;
    std::uint64_t startOffset_ = 0;
    std::uint64_t written_ = 0; // bytes of this set so far
    std::uint64_t writebackFrom_ = 0;
    std::size_t file_ = 0;
    std::uint64_t fileOffset_ = 0;
    std::uint32_t sequence_ = 0;
    std::uint64_t payloadBytes_ = 0;
    std::vector<std::byte> buffer_; // block header followed by the payload
};

} // namespace standin::backup
