#include "backup/BackupSetHeader.h"

#include "backup/BackupFormat.h"
#include "backup/FieldCodec.h"
#include "common/Crc32c.h"

#include <cstring>

namespace standin::backup {

namespace hdr = set_header;

std::uint64_t BackupSetHeader::totalBytes() const {
    std::uint64_t total = 0;
    for (const auto& file : files)
        total += file.size;
    return total;
}

std::vector<std::byte> encodeSetHeader(const BackupSetHeader& header) {
    FieldWriter out;
    out.putBytes(hdr::kMagic);
    out.put(kFormatVersion);
    out.put(std::uint32_t{0}); // length, filled in below
    out.put(header.setId);
    out.put(header.createdMs);
    out.put(static_cast<std::uint32_t>(header.files.size()));
    out.put(header.copyOnly ? hdr::kCopyOnly : std::uint32_t{0});
    out.putText(header.databaseName);
    for (const auto& file : header.files) {
        out.put(static_cast<std::uint8_t>(file.type));
        out.putText(file.logicalName);
        out.putText(file.physicalName);
        out.put(file.size);
        out.put(file.maxSize);
    }
    auto& bytes = out.bytes();
    storeLe(bytes.data() + hdr::kLengthOffset,
            static_cast<std::uint32_t>(bytes.size() + hdr::kChecksumSize));
    out.put(crc32c(0, bytes.data(), bytes.size()));
    return std::move(out.bytes());
}

std::optional<std::size_t> setHeaderLength(std::span<const std::byte> fixedPart) {
    if (fixedPart.size() < hdr::kFixedSize ||
        std::memcmp(fixedPart.data(), hdr::kMagic.data(), hdr::kMagic.size()) != 0 ||
        loadLe<std::uint32_t>(fixedPart.data() + hdr::kVersionOffset) != kFormatVersion)
        return std::nullopt;
    auto length = loadLe<std::uint32_t>(fixedPart.data() + hdr::kLengthOffset);
    if (length < hdr::kFixedSize + hdr::kChecksumSize || length > hdr::kMaxLength)
        return std::nullopt;
    return length;
}

namespace {

bool validType(std::uint8_t type) {
    return type == static_cast<std::uint8_t>(FileType::Data) ||
           type == static_cast<std::uint8_t>(FileType::Log);
}

} // namespace

std::optional<BackupSetHeader> decodeSetHeader(std::span<const std::byte> bytes) {
    auto length = setHeaderLength(bytes);
    if (!length || *length != bytes.size())
        return std::nullopt;
    std::size_t checked = bytes.size() - hdr::kChecksumSize;
    if (crc32c(0, bytes.data(), checked) != loadLe<std::uint32_t>(bytes.data() + checked))
        return std::nullopt;

    FieldReader in(bytes.first(checked));
    BackupSetHeader header;
    in.seek(hdr::kSetIdOffset);
    header.setId = in.get<std::uint64_t>();
    header.createdMs = in.get<std::uint64_t>();
    auto fileCount = in.get<std::uint32_t>();
    header.copyOnly = (in.get<std::uint32_t>() & hdr::kCopyOnly) != 0;
    if (fileCount == 0 || fileCount > kMaxFiles)
        return std::nullopt;
    header.databaseName = in.getText();
    for (std::uint32_t i = 0; i < fileCount; ++i) {
        BackupFileEntry file;
        auto type = in.get<std::uint8_t>();
        if (!validType(type))
            return std::nullopt;
        file.type = static_cast<FileType>(type);
        file.logicalName = in.getText();
        file.physicalName = in.getText();
        file.size = in.get<std::uint64_t>();
        file.maxSize = in.get<std::uint64_t>();
        header.files.push_back(std::move(file));
    }
    if (!in.ok() || in.position() != checked)
        return std::nullopt;
    return header;
}

} // namespace standin::backup
