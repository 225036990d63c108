#pragma once

#include "ServerMachine.h"

#include <QList>
#include <QString>
#include <QStringList>

// One entry of a folder on the server's machine.
struct FolderEntry {
    QString name;
    bool isFolder = false;
};

// A folder's entries, folders first and then files, each by name. A folder the server
// could not read has no entries and the server's reason.
struct FolderListing {
    QList<FolderEntry> entries;
    QString failure;
};

// The drives and folders of the machine the server runs on, as the server sees them.
class ServerFileSystem {
public:
    virtual ~ServerFileSystem() = default;
    virtual const ServerMachine& machine() const = 0;
    // The roots to browse from (C:\, D:\ or /); empty when the server does not tell.
    virtual QStringList drives() = 0;
    virtual FolderListing list(const QString& folder) = 0;
};
