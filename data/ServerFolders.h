#pragma once

#include "ServerFileSystem.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <vector>

// The server's machine, drives and folders, read through the server over a connection of
// its own. So listing never changes the current database of conn1, never closes a result
// an operation is reading, and, being no statement of an operation, never reaches the
// statement log. Newer servers are asked through their system views and functions,
// older ones through the extended procedures, as the server's own management tools do.
class ServerFolders : public ServerFileSystem {
public:
    // Connects with the connection text and asks the server about its machine. Throws
    // EDatabaseError when either fails.
    explicit ServerFolders(const QString& connectionText);

    const ServerMachine& machine() const override { return machine_; }
    QStringList drives() override;
    FolderListing list(const QString& folder) override;

private:
    ServerMachine describe();
    void findDefaultFolders(ServerMachine& machine);
    // master's files: type (0 data, 1 log) and physical name.
    std::vector<QStringList> masterFiles();
    PathStyle platformStyle(int majorVersion, const QString& versionText);
    // A folder the instance's registry key holds: BackupDirectory, DefaultData, DefaultLog.
    QString registryFolder(const QString& value);
    QStringList fixedDrives();
    QList<FolderEntry> enumerateFileSystem(const QString& folder);
    QList<FolderEntry> dirTree(const QString& folder);
    // Every row of the statement's first result, each column as text (NULL as empty).
    std::vector<QStringList> rows(const QString& statement, int columns);

    TADOConnection connection_;
    TADOQuery query_{connection_};
    ServerMachine machine_;
};
