#pragma once

#include "engine/interface/ServerKind.h"
#include "engine/session/ServerContext.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace standin::engine {

// One release of SQL Server as the stand-in plays it, a row of the table in
// ServerRelease.cpp: how it names itself, what it speaks at login, what it has and its
// limits. Code asks a row what it has by name and never compares release numbers.
struct ServerRelease {
    Release release;
    const char* name;           // as @@VERSION names it: "2008 R2"
    const char* productVersion; // SERVERPROPERTY('ProductVersion'): "10.50.6000.34"
    const char* productLevel;   // SERVERPROPERTY('ProductLevel'): "SP3"
    const char* versionLabel;   // @@VERSION's words between the name and the version
    const char* buildDate;      // @@VERSION's second line
    const char* copyright;      // @@VERSION's third line
    // The Windows @@VERSION names after "on" when the server runs on Windows.
    const char* windowsVersionText;
    std::uint32_t tdsVersion;              // the highest it speaks, as LOGINACK gives it
    int compatibilityLevel;                // of its databases: sys.databases.compatibility_level
    int databaseVersion;                   // of its database files: sysdatabases.version
    std::int64_t expressLimitMb;           // Express's licensed size of a database's data files
    std::vector<Edition> compressEditions; // the editions that make compressed backups
    // What came with this release, by the names clients use: system views and functions
    // ("sys.dm_os_host_info"), their columns ("sys.dm_exec_sessions.database_id"),
    // procedures ("sp_datatype_info_100"), SERVERPROPERTY names
    // ("SERVERPROPERTY('PathSeparator')") and statement options ("BACKUP WITH COMPRESSION").
    // Every later release keeps them.
    std::vector<std::string_view> brought;

    // Whether this release has what the name names (letter case aside); a name no release
    // brought is in every one.
    bool has(std::string_view thing) const;
    // The first number of the product version: 10 for 2008 R2.
    int majorVersion() const;
    // The numbers of the product version, as the protocol sends them: 10, 50, 6000.
    int minorVersion() const;
    int buildNumber() const;
};

// The row of a release; of the release the server plays.
const ServerRelease& serverRelease(Release release);
const ServerRelease& serverRelease(const ServerContext& server);

// Express's limit on a database's data files: where it bites (lowered by a test option) and
// the figure its message gives.
struct DataSizeLimit {
    std::int64_t bytes;
    std::int64_t licensedMb;
};

// The limit of the edition the server plays; none but on Express.
std::optional<DataSizeLimit> dataSizeLimit(const ServerContext& server);

} // namespace standin::engine
