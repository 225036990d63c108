#pragma once

#include "common/OsErrorText.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin::engine {

// A path a client gives the server, and the file of this machine it stands for.
struct HostPath {
    std::filesystem::path path; // empty when the server cannot reach the path
    // Why it cannot: what Windows answers for a drive or share that is not there, or a
    // path longer than it takes.
    std::optional<OsError> unreachable;
};

// The one place where the server's paths meet this machine's, both ways.
//
// On Linux a path is this machine's own, as today. On Windows, `D:\bak\x.db` lies in the
// folder mapped to D: and `\\nas\backups\x.db` in the folder mapped to that share; `\` and
// `/` both separate, and each name is matched to the folder's entries regardless of case,
// as Windows compares names. The files the server makes keep the spelling of the names on
// disk, so the catalog shows `D:\Bak\x.db` for a database attached as `d:\BAK\x.db`, where
// SQL Server keeps the spelling it was given.
class ServerPaths {
public:
    // Linux's paths.
    ServerPaths() = default;
    // Windows's: drive letters (upper case, C: among them) and shares ("\\HOST\SHARE") with
    // the folders of this machine that stand for them. A bare file name is taken from
    // `relativeBase` (a server path), as SQL Server takes a bare backup file name from its
    // default backup folder.
    ServerPaths(const std::map<char, std::filesystem::path>& drives,
                const std::map<std::string, std::filesystem::path>& shares,
                std::string relativeBase);

    bool isWindows() const { return windows_; }
    char separator() const { return windows_ ? '\\' : '/'; }
    // "folder\name", with one separator between them.
    std::string join(std::string_view folder, std::string_view name) const;

    HostPath toHost(std::string_view serverPath) const;
    // The path's folder as the server writes it: everything up to its last separator,
    // trailing ones not counted, with that separator ("D:\\bak\\" for "D:\\bak\\x.db", "D:\\"
    // for "D:\\bak"); nothing for a root or a bare name.
    std::optional<std::string> parentOf(std::string path) const;
    // How the server shows a file of this machine; a file outside every mapped folder (which
    // the server never makes) is shown as this machine names it.
    std::string toServer(const std::filesystem::path& hostPath) const;

    struct Root {
        std::string serverPath; // "C:\" or "/"
        std::filesystem::path hostFolder;
    };
    // The fixed drives the server sees: the mapped drive letters on Windows, the one root on
    // Linux.
    std::vector<Root> fixedDrives() const;

private:
    // Windows takes "/" for "\\" too.
    bool separates(char c) const { return c == '/' || (windows_ && c == '\\'); }
    HostPath windowsHostPath(std::string_view path) const;
    HostPath linuxHostPath(std::string_view path) const;
    std::optional<std::string> serverPathUnder(const std::filesystem::path& host,
                                               const std::filesystem::path& folder,
                                               std::string_view root) const;

    bool windows_ = false;
    std::vector<Root> drives_;
    std::vector<Root> shares_; // serverPath "\\HOST\SHARE"
    std::string relativeBase_;
};

} // namespace standin::engine
