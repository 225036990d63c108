#include "engine/session/InstanceFolders.h"

#include "engine/session/InstanceFolderName.h"

namespace standin::engine {

InstanceFolders instanceFolders(const ServerKind& kind, const std::string& instanceName,
                                const std::filesystem::path& dataDirectory) {
    if (kind.platform == Platform::Windows) {
        const std::string instance = "C:\\Program Files\\Microsoft SQL Server\\" +
                                     instanceFolderName(kind.release, instanceName) + "\\MSSQL\\";
        return {instance + "DATA", instance + "DATA", instance + "Backup"};
    }
    const std::filesystem::path data = std::filesystem::absolute(dataDirectory).lexically_normal();
    const std::string shown = data.has_filename() ? data.string() : data.parent_path().string();
    return {shown, shown, (data / "backup").string()};
}

} // namespace standin::engine
