#pragma once

#include "engine/values/ServerPaths.h"

#include <cstdint>
#include <string>
#include <vector>

namespace standin::engine {

// The machine the server runs on, as SQL Server shows it to its clients: its drives and
// folders, read with the rights of the server's process, paths in the server's style.

struct HostDrive {
    std::string path; // "C:\" on Windows, "/" on Linux
    std::int64_t freeBytes = 0;
};
std::vector<HostDrive> fixedDrives(const ServerPaths& paths);

struct HostFileEntry {
    std::string name;
    bool isDirectory = false;
    bool isReadOnly = false; // the server's process may not write it
    bool isHidden = false;   // a leading dot, as Linux hides names
    // datetime text; Linux keeps no creation time, so it is the last change of the entry.
    std::string creationTime, lastAccessTime, lastWriteTime;
    std::int64_t size = 0;
};
// The entries directly in a folder (a server path), by name. Throws SqlError 3634 with the
// OS error when the folder cannot be read or reached.
std::vector<HostFileEntry> folderEntries(const ServerPaths& paths, const std::string& folder);

// What xp_fileexist and sys.dm_os_file_exists tell of a path: a file that is there, a folder
// that is there, and whether the folder it lies in is. A path the server cannot reach is
// none of them.
struct PathExistence {
    bool fileExists = false;
    bool isDirectory = false;
    bool parentExists = false;
};
PathExistence pathExistence(const ServerPaths& paths, const std::string& path);

} // namespace standin::engine
