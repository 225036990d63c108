#pragma once

#include "ServerPath.h"

#include <QString>

// What the server tells about the machine it runs on.
struct ServerMachine {
    // SERVERPROPERTY('MachineName'): the computer's name, a cluster's virtual name.
    QString name;
    PathStyle style = PathStyle::Windows;
    // The first number of SERVERPROPERTY('ProductVersion'): 15 for SQL Server 2019.
    int majorVersion = 0;
    // Where a file dialog opens the first time: the server's default backup folder.
    QString backupFolder;
    // Where the server puts a new database's data and log files by default.
    QString dataFolder;
    QString logFolder;
};

// Whether the server's machine is this one: its name and this machine's host name agree
// on their first label, letter case aside (SHOP-PC, shop-pc.example.com). An empty name
// tells nothing, so it never matches.
bool isThisMachine(const QString& serverMachineName, const QString& localHostName);

// The platform named at the end of @@VERSION ("... on Windows NT 6.3 <X64> ...",
// "... on Linux (Ubuntu 20.04.6 LTS) <X64>"); Windows when it names none.
PathStyle styleFromVersionText(const QString& versionText);

// The platform sys.dm_os_host_info names in host_platform: Windows or Linux.
PathStyle styleFromHostPlatform(const QString& hostPlatform);

// The leading number of a version text such as 15.0.2000.5; 0 when there is none.
int majorVersionOf(const QString& productVersion);
