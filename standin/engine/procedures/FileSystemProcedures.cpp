#include "engine/procedures/FileSystemProcedures.h"

#include "engine/catalog/ViewColumns.h"
#include "engine/procedures/ReportingProcedures.h"
#include "engine/session/ProcedureArguments.h"
#include "engine/values/HostFiles.h"

#include <cstdlib>
#include <filesystem>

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

// Each entry followed by what lies in it, as a tree reads.
void walk(const std::string& folder, std::int64_t depth, std::int64_t deepest, bool files,
          std::vector<Row>& rows) {
    std::vector<HostFileEntry> entries;
    try {
        entries = folderEntries(folder);
    } catch (const SqlError&) {
        return; // unreadable or missing: nothing to tell, as SQL Server tells nothing
    }
    for (const HostFileEntry& entry : entries) {
        if (!entry.isDirectory && !files)
            continue;
        rows.push_back(files ? Row{entry.name, depth, std::int64_t{entry.isDirectory ? 0 : 1}}
                             : Row{entry.name, depth});
        if (entry.isDirectory && (deepest == 0 || depth < deepest))
            walk((std::filesystem::path(folder) / entry.name).string(), depth + 1, deepest, files,
                 rows);
    }
}

} // namespace

void listFixedDrives(const ExecutionContext& context, const sql::Execute&) {
    std::vector<Row> rows;
    for (const HostDrive& drive : fixedDrives())
        rows.push_back({drive.path, drive.freeBytes / (1024 * 1024)});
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
        walk(*folder, 1, deepest, files, rows);
    sendResult(context, files ? kTreeColumnsWithFiles : kTreeColumns, std::move(rows));
}

} // namespace standin::engine
