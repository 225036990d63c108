#include "engine/values/HostFiles.h"

#include "common/Messages.h"
#include "common/OsErrorText.h"
#include "common/SqlMessage.h"
#include "engine/values/ValueConversion.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace standin::engine {

namespace {

std::string timeText(const timespec& moment) {
    return dateTimeText(std::chrono::system_clock::time_point(
        std::chrono::seconds(moment.tv_sec) +
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(moment.tv_nsec))));
}

// SQL Server names the Windows call it made, with the folder and the pattern it listed.
[[noreturn]] void listingFailed(int errnoValue, const std::string& folder) {
    const std::filesystem::path path(folder);
    throw SqlError(msg::osErrorWhileAttempting(osErrorFor(errnoValue, path / "*").withNumber(),
                                               "FindFirstFile", (path / "*").string()));
}

} // namespace

std::filesystem::path defaultBackupFolder(const std::filesystem::path& dataDirectory) {
    return dataDirectory / "backup";
}

std::vector<HostDrive> fixedDrives() {
    struct statvfs root {};
    const std::int64_t freeBytes =
        ::statvfs("/", &root) == 0 ? std::int64_t(root.f_bavail) * std::int64_t(root.f_frsize) : 0;
    return {{"/", freeBytes}};
}

std::vector<HostFileEntry> folderEntries(const std::string& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
    if (!directory)
        listingFailed(errno, folder);
    std::vector<HostFileEntry> entries;
    while (const dirent* found = ::readdir(directory.get())) {
        const std::string name = found->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(directory.get()), found->d_name, &info, 0) != 0)
            continue; // gone meanwhile, or a link to nothing
        const std::string path = (std::filesystem::path(folder) / name).string();
        HostFileEntry entry;
        entry.name = name;
        entry.isDirectory = S_ISDIR(info.st_mode);
        entry.isReadOnly = ::access(path.c_str(), W_OK) != 0;
        entry.isHidden = name.front() == '.';
        entry.creationTime = timeText(info.st_ctim);
        entry.lastAccessTime = timeText(info.st_atim);
        entry.lastWriteTime = timeText(info.st_mtim);
        entry.size = entry.isDirectory ? 0 : std::int64_t(info.st_size);
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const HostFileEntry& a, const HostFileEntry& b) { return a.name < b.name; });
    return entries;
}

} // namespace standin::engine
