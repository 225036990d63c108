#include "ServerFolders.h"

#include "DatabaseError.h"
#include "ValueQuoting.h"

#include <algorithm>

namespace {

// SQL Server's "Invalid object name": a 2017 server without the newer listing function.
constexpr int invalidObjectName = 208;

bool isTrue(const QString& flag) {
    return flag.trimmed() == u"1";
}

// Folders first, then files, each by name, as the server's management tools show them.
void sortEntries(QList<FolderEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
}

} // namespace

ServerFolders::ServerFolders(const QString& connectionText) {
    connection_.SetConnectionString(connectionText);
    machine_ = describe();
}

std::vector<QStringList> ServerFolders::rows(const QString& statement, int columns) {
    query_.SQL.Clear();
    query_.SQL.Add(statement);
    query_.Open();
    std::vector<QStringList> rows;
    for (query_.First(); !query_.Eof(); query_.Next()) {
        QStringList row;
        for (int column = 0; column < columns; ++column)
            row << query_.Fields(column).AsString();
        rows.push_back(row);
    }
    query_.Close();
    return rows;
}

ServerMachine ServerFolders::describe() {
    const std::vector<QStringList> answer =
        rows(QStringLiteral("SELECT CONVERT(nvarchar(128), SERVERPROPERTY('MachineName')), "
                            "CONVERT(nvarchar(128), SERVERPROPERTY('ProductVersion')), @@VERSION, "
                            "CONVERT(nvarchar(4000), SERVERPROPERTY('InstanceDefaultBackupPath')), "
                            "CONVERT(nvarchar(4000), SERVERPROPERTY('InstanceDefaultDataPath')), "
                            "CONVERT(nvarchar(4000), SERVERPROPERTY('InstanceDefaultLogPath'))"),
             6);
    if (answer.empty())
        throw EDatabaseError(QStringLiteral("The server did not describe its machine."));
    const QStringList& facts = answer.front();
    ServerMachine machine;
    machine.name = facts[0];
    machine.majorVersion = majorVersionOf(facts[1]);
    machine.style = platformStyle(machine.majorVersion, facts[2]);
    machine.backupFolder = facts[3];
    machine.dataFolder = facts[4];
    machine.logFolder = facts[5];
    findDefaultFolders(machine);
    return machine;
}

// Releases before 2019 keep the backup folder, and before 2012 the data and log folders,
// only in the registry of their Windows machine, where the last two are often not set; the
// folders of master's own files are where the server was installed to put them.
void ServerFolders::findDefaultFolders(ServerMachine& machine) {
    if (machine.style == PathStyle::Windows) {
        if (machine.backupFolder.isEmpty())
            machine.backupFolder = registryFolder(QStringLiteral("BackupDirectory"));
        if (machine.dataFolder.isEmpty())
            machine.dataFolder = registryFolder(QStringLiteral("DefaultData"));
        if (machine.logFolder.isEmpty())
            machine.logFolder = registryFolder(QStringLiteral("DefaultLog"));
    }
    if (machine.dataFolder.isEmpty() || machine.logFolder.isEmpty())
        for (const QStringList& file : masterFiles()) {
            QString& folder = isTrue(file[0]) ? machine.logFolder : machine.dataFolder;
            if (folder.isEmpty())
                folder = splitPath(file[1], machine.style).folder;
        }
    if (machine.backupFolder.isEmpty())
        machine.backupFolder = machine.dataFolder;
}

PathStyle ServerFolders::platformStyle(int majorVersion, const QString& versionText) {
    // Only 2017 and later run on Linux, and only they have the view; a login that may not
    // read it still reads @@VERSION.
    if (majorVersion >= 14) {
        try {
            const auto platform =
                rows(QStringLiteral("SELECT host_platform FROM sys.dm_os_host_info"), 1);
            if (!platform.empty())
                return styleFromHostPlatform(platform[0][0]);
        } catch (const EDatabaseError&) {
        }
    }
    return styleFromVersionText(versionText);
}

std::vector<QStringList> ServerFolders::masterFiles() {
    try {
        return rows(QStringLiteral("SELECT type, physical_name FROM sys.master_files "
                                   "WHERE database_id = 1 ORDER BY file_id"),
                    2);
    } catch (const EDatabaseError&) {
        return {}; // a login that may not see them: the folders stay unknown
    }
}

QString ServerFolders::registryFolder(const QString& value) {
    try {
        const auto folder =
            rows(QStringLiteral(
                     "DECLARE @folder nvarchar(4000); EXEC master.dbo.xp_instance_regread "
                     "N'HKEY_LOCAL_MACHINE', N'Software\\Microsoft\\MSSQLServer\\MSSQLServer', "
                     "%1, @folder OUTPUT; SELECT @folder")
                     .arg(quoteStringLiteral(value)),
                 1);
        return folder.empty() ? QString() : folder[0][0];
    } catch (const EDatabaseError&) {
        return {};
    }
}

QStringList ServerFolders::drives() {
    QStringList drives;
    if (machine_.majorVersion >= 14) {
        try {
            for (const QStringList& row :
                 rows(QStringLiteral(
                          "SELECT fixed_drive_path FROM sys.dm_os_enumerate_fixed_drives"),
                      1))
                drives << row[0];
        } catch (const EDatabaseError&) {
            // Refused without VIEW SERVER STATE, or a 2017 release before it came.
        }
    }
    if (drives.isEmpty())
        drives = fixedDrives();
    if (drives.isEmpty() && machine_.style == PathStyle::Posix)
        drives << QStringLiteral("/");
    drives.sort(Qt::CaseInsensitive);
    return drives;
}

QStringList ServerFolders::fixedDrives() {
    if (machine_.style != PathStyle::Windows)
        return {};
    QStringList drives;
    try {
        // The letters alone, without a colon.
        for (const QStringList& row : rows(QStringLiteral("EXEC master.dbo.xp_fixeddrives"), 1))
            drives << row[0] + QStringLiteral(":\\");
    } catch (const EDatabaseError&) {
    }
    return drives;
}

FolderListing ServerFolders::list(const QString& folder) {
    const QString path = withoutTrailingSeparators(folder, machine_.style);
    FolderListing listing;
    try {
        listing.entries = machine_.majorVersion >= 14 ? enumerateFileSystem(path) : dirTree(path);
    } catch (const EDatabaseError& error) {
        if (error.nativeError() != invalidObjectName) {
            listing.failure = error.message();
            return listing;
        }
        listing.entries = dirTree(path);
    }
    sortEntries(listing.entries);
    return listing;
}

QList<FolderEntry> ServerFolders::enumerateFileSystem(const QString& folder) {
    QList<FolderEntry> entries;
    for (const QStringList& row :
         rows(QStringLiteral("SELECT file_or_directory_name, is_directory FROM "
                             "sys.dm_os_enumerate_filesystem(%1, N'*') WHERE [level] = 0")
                  .arg(quoteStringLiteral(folder)),
              2))
        entries.append({row[0], isTrue(row[1])});
    return entries;
}

QList<FolderEntry> ServerFolders::dirTree(const QString& folder) {
    // An unreadable or missing folder gives no rows, as an empty one does: there is no
    // reason to show.
    QList<FolderEntry> entries;
    for (const QStringList& row :
         rows(QStringLiteral("EXEC master.dbo.xp_dirtree %1, 1, 1").arg(quoteStringLiteral(folder)),
              3))
        if (row[1].trimmed() == u"1")
            entries.append({row[0], !isTrue(row[2])});
    return entries;
}
