#include "engine/values/ServerPaths.h"

#include "storage/TextCollation.h"

#include <algorithm>
#include <cctype>

namespace standin::engine {

namespace fs = std::filesystem;

namespace {

// Windows's MAX_PATH, in characters.
constexpr std::size_t kMaxPath = 260;

const OsError kPathNotFound{3, "The system cannot find the path specified."};
const OsError kNetworkPathNotFound{53, "The network path was not found."};
const OsError kNetworkNameNotFound{67, "The network name cannot be found."};
const OsError kNameTooLong{206, "The filename or extension is too long."};

std::size_t characterCount(std::string_view utf8) {
    return std::size_t(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

bool hasDriveLetter(std::string_view path) {
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

bool isWindowsSeparator(char c) {
    return c == '/' || c == '\\';
}

std::vector<std::string> namesIn(std::string_view path) {
    std::vector<std::string> names;
    std::string name;
    for (char c : path) {
        if (isWindowsSeparator(c)) {
            if (!name.empty())
                names.push_back(std::move(name));
            name.clear();
        } else {
            name += c;
        }
    }
    if (!name.empty())
        names.push_back(std::move(name));
    return names;
}

// The entry of the folder that Windows would take for `name`: the same name, or one that
// differs only in case.
std::optional<std::string> entryNamed(const fs::path& folder, const std::string& name) {
    std::error_code failure;
    if (fs::exists(folder / name, failure))
        return name;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, failure)) {
        const std::string found = entry.path().filename().string();
        if (storage::equalText(found, name))
            return found;
    }
    return std::nullopt;
}

// The names below a mapped folder, each matched to what is on disk as long as it is there;
// ".." never climbs above the mapped folder, as it never climbs above a drive's root.
fs::path pathBelow(const fs::path& root, const std::vector<std::string>& names) {
    fs::path result = root;
    std::size_t depth = 0;
    bool onDisk = true;
    for (const std::string& name : names) {
        if (name == ".")
            continue;
        if (name == "..") {
            if (depth > 0) {
                result = result.parent_path();
                --depth;
            }
            continue;
        }
        const auto found = onDisk ? entryNamed(result, name) : std::nullopt;
        onDisk = found.has_value();
        result /= found.value_or(name);
        ++depth;
    }
    return result;
}

// A mapped folder as its own name, without a trailing separator.
fs::path folderPath(const fs::path& folder) {
    const fs::path normal = folder.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

} // namespace

ServerPaths::ServerPaths(const std::map<char, fs::path>& drives,
                         const std::map<std::string, fs::path>& shares, std::string relativeBase)
    : windows_(true), relativeBase_(std::move(relativeBase)) {
    for (const auto& [letter, folder] : drives)
        drives_.push_back({std::string(1, letter) + ":\\", folderPath(folder)});
    for (const auto& [share, folder] : shares)
        shares_.push_back({share, folderPath(folder)});
}

std::string ServerPaths::join(std::string_view folder, std::string_view name) const {
    if (folder.empty())
        return std::string(name);
    std::string joined(folder);
    if (!separates(joined.back()))
        joined += separator();
    return joined + std::string(name);
}

HostPath ServerPaths::toHost(std::string_view serverPath) const {
    return windows_ ? windowsHostPath(serverPath) : linuxHostPath(serverPath);
}

// No source confirms what SQL Server on Linux does with a drive letter: it shows its root as
// C:\ (its emulated registry answers C:\ for its own folder), so C:\ is taken as the root
// here and every other letter as a drive that is not there. A name such as D:\bak\x.db is
// never written as a file of that name in the server's working folder.
HostPath ServerPaths::linuxHostPath(std::string_view path) const {
    if (!hasDriveLetter(path))
        return {fs::path(path), std::nullopt};
    if (std::toupper(static_cast<unsigned char>(path[0])) != 'C')
        return {{}, kPathNotFound};
    fs::path host = "/";
    for (const std::string& name : namesIn(path.substr(2)))
        host /= name;
    return {host, std::nullopt};
}

HostPath ServerPaths::windowsHostPath(std::string_view path) const {
    if (characterCount(path) > kMaxPath)
        return {{}, kNameTooLong};
    const bool unc = path.size() > 2 && isWindowsSeparator(path[0]) && isWindowsSeparator(path[1]);
    if (unc) {
        const std::vector<std::string> names = namesIn(path);
        if (names.size() < 2)
            return {{}, kNetworkPathNotFound};
        bool hostKnown = false;
        for (const Root& share : shares_) {
            const std::vector<std::string> shareNames = namesIn(share.serverPath);
            if (!storage::equalText(shareNames[0], names[0]))
                continue;
            hostKnown = true;
            if (storage::equalText(shareNames[1], names[1]))
                return {pathBelow(share.hostFolder, {names.begin() + 2, names.end()}),
                        std::nullopt};
        }
        return {{}, hostKnown ? kNetworkNameNotFound : kNetworkPathNotFound};
    }
    if (!hasDriveLetter(path) && !(path.size() > 0 && isWindowsSeparator(path[0]))) {
        // A bare name: from the base folder, which is itself a full path.
        if (relativeBase_.empty())
            return {{}, kPathNotFound};
        return windowsHostPath(join(relativeBase_, path));
    }
    // A path from the root without a letter lies on the server's own drive, C:.
    const char letter =
        hasDriveLetter(path) ? char(std::toupper(static_cast<unsigned char>(path[0]))) : 'C';
    const auto drive = std::find_if(drives_.begin(), drives_.end(),
                                    [&](const Root& root) { return root.serverPath[0] == letter; });
    if (drive == drives_.end())
        return {{}, kPathNotFound};
    return {pathBelow(drive->hostFolder, namesIn(hasDriveLetter(path) ? path.substr(2) : path)),
            std::nullopt};
}

std::optional<std::string> ServerPaths::parentOf(std::string path) const {
    // On Linux, a path on C: is written with Windows's separators too.
    const bool windowsStyle = windows_ || hasDriveLetter(path);
    const auto isSeparator = [&](char c) {
        return windowsStyle ? isWindowsSeparator(c) : c == '/';
    };
    while (!path.empty() && isSeparator(path.back()))
        path.pop_back();
    const auto last = std::find_if(path.rbegin(), path.rend(), isSeparator);
    if (last == path.rend())
        return std::nullopt;
    return path.substr(0, std::size_t(path.rend() - last));
}

std::optional<std::string> ServerPaths::serverPathUnder(const fs::path& host,
                                                        const fs::path& folder,
                                                        std::string_view root) const {
    const fs::path below = host.lexically_relative(folder);
    if (below.empty() || *below.begin() == "..")
        return std::nullopt;
    std::string shown(root);
    for (const fs::path& name : below)
        if (name != ".")
            shown = join(shown, name.string());
    return shown;
}

std::string ServerPaths::toServer(const fs::path& hostPath) const {
    if (!windows_)
        return hostPath.string();
    const fs::path host = hostPath.lexically_normal();
    // The mapped folder nearest to the file wins, when one lies inside another.
    std::optional<std::string> best;
    std::size_t bestLength = 0;
    for (const auto* roots : {&drives_, &shares_})
        for (const Root& root : *roots) {
            const std::size_t length = root.hostFolder.string().size();
            if (best && length <= bestLength)
                continue;
            if (auto shown = serverPathUnder(host, root.hostFolder, root.serverPath)) {
                best = std::move(shown);
                bestLength = length;
            }
        }
    return best.value_or(hostPath.string());
}

std::vector<ServerPaths::Root> ServerPaths::fixedDrives() const {
    if (windows_)
        return drives_;
    return {{"/", "/"}};
}

} // namespace standin::engine
