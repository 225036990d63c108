#include "engine/procedures/FileSystemProcedures.h"

#include "backup/BackupError.h"
#include "backup/BackupReader.h"
#include "common/AsciiCase.h"
#include "common/Messages.h"
#include "common/OsErrorText.h"
#include "engine/catalog/ViewColumns.h"
#include "engine/procedures/ReportingProcedures.h"
#include "engine/session/ProcedureArguments.h"
#include "engine/values/HostFiles.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

namespace standin::engine {

namespace {

using namespace view_columns;

const std::vector<ColumnInfo> kDriveColumns = {
    column("drive", nchar(1)),
    column("MB free", integer()),
};

const std::vector<ColumnInfo> kTreeColumns = {
    column("subdirectory", nvarchar(512)),
    column("depth", integer()),
};

const std::vector<ColumnInfo> kTreeColumnsWithFiles = {
    column("subdirectory", nvarchar(512)),
    column("depth", integer()),
    column("file", integer()),
};

const std::vector<ColumnInfo> kFileExistColumns = {
    column("File Exists", integer()),
    column("File is a Directory", integer()),
    column("Parent Directory Exists", integer()),
};

// Each entry followed by what lies in it, as a tree reads.
void walk(const ServerPaths& paths, const std::string& folder, std::int64_t depth,
          std::int64_t deepest, bool files, std::vector<Row>& rows) {
    std::vector<HostFileEntry> entries;
    try {
        entries = folderEntries(paths, folder);
    } catch (const SqlError&) {
        return; // unreadable or missing: nothing to tell, as SQL Server tells nothing
    }
    for (const HostFileEntry& entry : entries) {
        if (!entry.isDirectory && !files)
            continue;
        rows.push_back(files ? Row{entry.name, depth, std::int64_t{entry.isDirectory ? 0 : 1}}
                             : Row{entry.name, depth});
        if (entry.isDirectory && (deepest == 0 || depth < deepest))
            walk(paths, paths.join(folder, entry.name), depth + 1, deepest, files, rows);
    }
}

namespace fs = std::filesystem;

[[noreturn]] void deleteFailed(const OsError& os) {
    throw SqlError(msg::deleteFileFailed(os.number, os.text));
}

// "2026-12-01T00:00:00" (or with a blank for the T) as local time; nothing for no cutoff.
std::optional<std::time_t> cutoffTime(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return std::nullopt;
    std::tm local{};
    char separator = 0;
    if (std::sscanf(text->c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &local.tm_year, &local.tm_mon,
                    &local.tm_mday, &separator, &local.tm_hour, &local.tm_min, &local.tm_sec) < 3)
        throw SqlError(msg::deleteFileFailed(87, "The parameter is incorrect."));
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

std::time_t lastWritten(const fs::path& file) {
    const auto written = fs::last_write_time(file);
    return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
}

bool isBackupFile(const fs::path& file) {
    try {
        backup::BackupReader(file).locateSet(1);
        return true;
    } catch (const backup::BackupError&) {
        return false;
    }
}

bool hasExtension(const fs::path& file, std::string extension) {
    if (extension.starts_with('.'))
        extension.erase(0, 1);
    const std::string own = file.extension().string();
    return !own.empty() && equalIgnoringAsciiCase(own.substr(1), extension);
}

// The files the path stands for: itself, or those in the folder (and one level below).
std::vector<fs::path> candidates(const fs::path& path, const std::string& extension,
                                 bool subfolders) {
    std::error_code failure;
    if (fs::is_regular_file(path, failure))
        return {path};
    if (!fs::is_directory(path, failure))
        deleteFailed(osErrorFor(ENOENT, path));
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, failure)) {
        if (entry.is_regular_file(failure) && hasExtension(entry.path(), extension))
            files.push_back(entry.path());
        else if (subfolders && entry.is_directory(failure))
            for (const fs::directory_entry& inner : fs::directory_iterator(entry.path(), failure))
                if (inner.is_regular_file(failure) && hasExtension(inner.path(), extension))
                    files.push_back(inner.path());
    }
    return files;
}

} // namespace

void listFixedDrives(const ExecutionContext& context, const sql::Execute&) {
    const ServerPaths& paths = context.server.paths;
    std::vector<Row> rows;
    for (const HostDrive& drive : fixedDrives(paths)) {
        // Windows lists the letter alone: "C", not "C:\".
        std::string name = paths.isWindows() ? drive.path.substr(0, 1) : drive.path;
        rows.push_back({std::move(name), drive.freeBytes / (1024 * 1024)});
    }
    sendResult(context, kDriveColumns, std::move(rows));
}

void listDirectoryTree(const ExecutionContext& context, const sql::Execute& exec) {
    const auto folder = procedureArgument(exec, context.variables, "directory", 0);
    const std::int64_t deepest =
        std::atoll(procedureArgument(exec, context.variables, "depth", 1).value_or("0").c_str());
    const bool files =
        std::atoll(procedureArgument(exec, context.variables, "file", 2).value_or("0").c_str()) !=
        0;
    std::vector<Row> rows;
    if (folder && !folder->empty())
        walk(context.server.paths, *folder, 1, deepest, files, rows);
    sendResult(context, files ? kTreeColumnsWithFiles : kTreeColumns, std::move(rows));
}

void deleteOldFiles(const ExecutionContext& context, const sql::Execute& exec) {
    const auto argumentAt = [&](const char* name, int position) {
        return procedureArgument(exec, context.variables, name, position);
    };
    const bool backupsOnly = std::atoll(argumentAt("type", 0).value_or("0").c_str()) == 0;
    const HostPath path = context.server.paths.toHost(argumentAt("path", 1).value_or(""));
    if (path.unreachable)
        deleteFailed(*path.unreachable);
    const std::string extension = argumentAt("extension", 2).value_or("");
    const std::optional<std::time_t> cutoff = cutoffTime(argumentAt("cutoff", 3));
    const bool subfolders = std::atoll(argumentAt("subfolders", 4).value_or("0").c_str()) != 0;
    for (const fs::path& file : candidates(path.path, extension, subfolders)) {
        if ((cutoff && lastWritten(file) >= *cutoff) || (backupsOnly && !isBackupFile(file)))
            continue;
        std::error_code failure;
        if (!fs::remove(file, failure) && failure)
            deleteFailed(osErrorFor(failure.value(), file));
    }
}

void checkFileExists(const ExecutionContext& context, const sql::Execute& exec) {
    const auto path = procedureArgument(exec, context.variables, "filename", 0);
    const PathExistence found = path ? pathExistence(context.server.paths, *path) : PathExistence{};
    sendResult(context, kFileExistColumns,
               {{std::int64_t{found.fileExists}, std::int64_t{found.isDirectory},
                 std::int64_t{found.parentExists}}});
}

} // namespace standin::engine
