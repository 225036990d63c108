#include "engine/maintenance/DatabaseBackup.h"

#include "backup/BackupError.h"
#include "backup/BackupFormat.h"
#include "backup/FileIo.h"
#include "engine/maintenance/DataFileSnapshot.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace standin::maintenance {

namespace {

using ReadFunction = std::function<bool(std::uint64_t, void*, std::size_t)>;

// A source file with its size and a way to read it.
struct Source {
    std::uint64_t size = 0;
    ReadFunction read;
};

std::uint64_t millisecondsNow() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// A log file is read as a plain file: SQLite holds no locks on it.
Source openLogFile(const std::filesystem::path& path, std::shared_ptr<UniqueFd>& holder) {
    holder = std::make_shared<UniqueFd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (holder->get() < 0 || ::fstat(holder->get(), &info) != 0)
        throw backup::BackupError(backup::BackupFault::ReadFailed, std::strerror(errno), errno);
    int fd = holder->get();
    return {static_cast<std::uint64_t>(info.st_size),
            [fd](std::uint64_t offset, void* buffer, std::size_t length) {
                return backup::readAt(fd, buffer, length, offset) == length;
            }};
}

void copyFile(backup::BackupWriter& writer, std::uint16_t index, const Source& source,
              ProgressReport& progress) {
    for (std::uint64_t offset = 0; offset < source.size;) {
        auto buffer = writer.payloadBuffer();
        std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), source.size - offset));
        if (!source.read(offset, buffer.data(), length))
            throw backup::BackupError(backup::BackupFault::ReadFailed,
                                      "a database file ended before its size", EIO);
        writer.writeBlock(index, length);
        offset += length;
        progress.advance(length);
    }
}

} // namespace

std::int64_t pagesOf(std::uint64_t bytes) {
    return static_cast<std::int64_t>((bytes + backup::kPageSize - 1) / backup::kPageSize);
}

std::int64_t BackupResult::totalPages() const {
    std::int64_t total = 0;
    for (auto pages : pagesPerFile)
        total += pages;
    return total;
}

BackupResult backupDatabase(const std::string& database, const std::vector<DatabaseFile>& files,
                            const std::filesystem::path& target, backup::MediaInit init,
                            bool copyOnly, std::optional<int> stats,
                            const ProgressReport::Send& send, engine::RequestProgress& shown) {
    auto started = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<DataFileSnapshot>> snapshots;
    std::vector<std::shared_ptr<UniqueFd>> logFds;
    std::vector<Source> sources;
    backup::BackupSetHeader header;
    header.databaseName = database;
    header.createdMs = millisecondsNow();
    header.copyOnly = copyOnly;
    for (const auto& file : files) {
        if (file.type == backup::FileType::Data) {
            auto& snapshot =
                snapshots.emplace_back(std::make_unique<DataFileSnapshot>(file.physicalPath));
            DataFileSnapshot* view = snapshot.get();
            sources.push_back({view->size(), [view](std::uint64_t o, void* b, std::size_t n) {
                                   return view->read(o, b, n);
                               }});
        } else {
            sources.push_back(openLogFile(file.physicalPath, logFds.emplace_back()));
        }
        header.files.push_back(
            {file.type, file.logicalName, file.serverPath, sources.back().size, 0});
    }

    backup::BackupWriter writer(target, init, header);
    BackupResult result;
    result.setNumber = writer.setNumber();
    ProgressReport progress(stats, header.totalBytes(), send, shown);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        copyFile(writer, static_cast<std::uint16_t>(i), sources[i], progress);
        result.pagesPerFile.push_back(pagesOf(sources[i].size));
    }
    writer.finish();
    result.header = std::move(header);
    result.header.setId = writer.setId();
    result.setBytes = writer.setBytes();
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

} // namespace standin::maintenance
