#include "engine/procedures/RegistryProcedures.h"

#include "engine/catalog/ViewColumns.h"
#include "engine/procedures/ReportingProcedures.h"
#include "engine/session/ProcedureArguments.h"
#include "storage/TextCollation.h"

#include <algorithm>
#include <optional>

namespace standin::engine {

namespace {

using namespace view_columns;

const std::vector<ColumnInfo> kValueColumns = {
    column("Value", nvarchar(4000)),
    column("Data", nvarchar(4000), true),
};

// SQL Server on Linux reads these from a registry its platform layer emulates, which answers
// Windows-style values with C:\ for its root. What it gives for these three is not confirmed;
// the stand-in gives its own folders in that style, C:\var\... for /var/..., which it takes
// back as the same folder (see ServerPaths).
std::string registryStyle(const ServerPaths& paths, const std::string& folder) {
    if (paths.isWindows())
        return folder;
    std::string shown = "C:" + folder;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
}

std::optional<std::string> instanceValue(const ExecutionContext& context, const std::string& root,
                                         const std::string& key, const std::string& name) {
    if (!storage::equalText(root, "HKEY_LOCAL_MACHINE") ||
        !storage::equalText(key, "Software\\Microsoft\\MSSQLServer\\MSSQLServer"))
        return std::nullopt;
    const InstanceFolders& folders = context.server.folders;
    const std::pair<const char*, const std::string*> values[] = {
        {"BackupDirectory", &folders.backup},
        {"DefaultData", &folders.data},
        {"DefaultLog", &folders.log},
    };
    for (const auto& [valueName, folder] : values)
        if (storage::equalText(name, valueName))
            return registryStyle(context.server.paths, *folder);
    return std::nullopt;
}

bool hasOutputVariable(const sql::Execute& exec) {
    return std::any_of(exec.arguments.begin(), exec.arguments.end(),
                       [](const sql::ExecArgument& argument) { return argument.output; });
}

} // namespace

void readInstanceRegistry(const ExecutionContext& context, const sql::Execute& exec) {
    const auto argumentAt = [&](const char* name, std::size_t position) {
        return procedureArgument(exec, context.variables, name, position).value_or("");
    };
    const std::string name = argumentAt("value_name", 2);
    const auto value = instanceValue(context, argumentAt("rootkey", 0), argumentAt("key", 1), name);
    if (hasOutputVariable(exec)) {
        setOutputArgument(exec, context.variables, "value", 3,
                          value ? Value(*value) : Value(Null{}));
        return;
    }
    std::vector<Row> rows;
    if (value)
        rows.push_back({name, *value});
    sendResult(context, kValueColumns, std::move(rows));
}

} // namespace standin::engine
