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
[[noreturn]] void listingFailed(const OsError& error, const std::string& pattern) {
    throw SqlError(msg::osErrorWhileAttempting(error.withNumber(), "FindFirstFile", pattern));
}

bool isFolder(const HostPath& host) {
    std::error_code ignored;
    return !host.unreachable && std::filesystem::is_directory(host.path, ignored);
}

std::int64_t freeBytesIn(const std::filesystem::path& folder) {
    struct statvfs disk {};
    return ::statvfs(folder.c_str(), &disk) == 0
               ? std::int64_t(disk.f_bavail) * std::int64_t(disk.f_frsize)
               : 0;
}

} // namespace

std::vector<HostDrive> fixedDrives(const ServerPaths& paths) {
    std::vector<HostDrive> drives;
    for (const ServerPaths::Root& root : paths.fixedDrives())
        drives.push_back({root.serverPath, freeBytesIn(root.hostFolder)});
    return drives;
}

std::vector<HostFileEntry> folderEntries(const ServerPaths& paths, const std::string& folder) {
    const std::string pattern = paths.join(folder, "*");
    const HostPath host = paths.toHost(folder);
    if (host.unreachable)
        listingFailed(*host.unreachable, pattern);
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(host.path.c_str()), ::closedir);
    if (!directory)
        listingFailed(osErrorFor(errno, host.path / "*"), pattern);
    std::vector<HostFileEntry> entries;
    while (const dirent* found = ::readdir(directory.get())) {
        const std::string name = found->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(directory.get()), found->d_name, &info, 0) != 0)
            continue; // gone meanwhile, or a link to nothing
        const std::string path = (host.path / name).string();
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

PathExistence pathExistence(const ServerPaths& paths, const std::string& path) {
    const HostPath host = paths.toHost(path);
    std::error_code ignored;
    const bool folder = isFolder(host);
    const bool file = !host.unreachable && !folder && std::filesystem::exists(host.path, ignored);
    const auto parent = paths.parentOf(path);
    return {file, folder, parent && isFolder(paths.toHost(*parent))};
}

} // namespace standin::engine
