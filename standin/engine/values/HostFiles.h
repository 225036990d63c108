#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace standin::engine {

// The machine the server runs on, as SQL Server for Linux shows it to its clients: its
// drives and folders, read with the rights of the server's process, paths in its style.

// backup/ in the data folder: where a backup goes when a client asks the server for its
// default folder. Created at start.
std::filesystem::path defaultBackupFolder(const std::filesystem::path& dataDirectory);

struct HostDrive {
    std::string path;
    std::int64_t freeBytes = 0;
};
// Linux has one tree: its root.
std::vector<HostDrive> fixedDrives();

struct HostFileEntry {
    std::string name;
    bool isDirectory = false;
    bool isReadOnly = false; // the server's process may not write it
    bool isHidden = false;   // a leading dot, as Linux hides names
    // datetime text; Linux keeps no creation time, so it is the last change of the entry.
    std::string creationTime, lastAccessTime, lastWriteTime;
    std::int64_t size = 0;
};
// The entries directly in a folder, by name. Throws SqlError 3634 with the OS error when
// the folder cannot be read.
std::vector<HostFileEntry> folderEntries(const std::string& folder);

} // namespace standin::engine
