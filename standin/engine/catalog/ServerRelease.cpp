#include "engine/catalog/ServerRelease.h"

#include "storage/TextCollation.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace standin::engine {

namespace {

constexpr std::uint32_t kTds72 = 0x72090002;
constexpr std::uint32_t kTds73A = 0x730A0003;
constexpr std::uint32_t kTds73B = 0x730B0003;
constexpr std::uint32_t kTds74 = 0x74000004;

// 2008 to 2014 as a shop's Windows Server 2008 R2 shows them; 2016 on as Windows Server 2019
// shows them. 2005 names no architecture there.
constexpr const char* kWindows2005 = "Windows NT 6.1 (Build 7601: Service Pack 1)";
constexpr const char* kWindowsNt61 = "Windows NT 6.1 <X64> (Build 7601: Service Pack 1)";
constexpr const char* kWindows2019 =
    "Windows Server 2019 Standard 10.0 <X64> (Build 17763: ) (Hypervisor)";

constexpr std::int64_t k4GbInMb = 4096;
constexpr std::int64_t k10GbInMb = 10240;

// The last service pack (or the cumulative update shops run) of each release. The build
// dates are those of the builds as far as public logs show them; no client reads them.
// 2008 compresses backups on Enterprise (and Developer) only, 2008 R2 on Standard too.
const std::vector<ServerRelease>& releases() {
    using enum Edition;
    static const std::vector<ServerRelease> table = {
        {.release = Release::V2005,
         .name = "2005",
         .productVersion = "9.00.5000.00",
         .productLevel = "SP4",
         .versionLabel = "",
         .buildDate = "Dec 10 2010 10:56:29",
         .copyright = "Copyright (c) 1988-2005 Microsoft Corporation",
         .windowsVersionText = kWindows2005,
         .tdsVersion = kTds72,
         .compatibilityLevel = 90,
         .databaseVersion = 611,
         .expressLimitMb = k4GbInMb,
         .compressEditions = {},
         .brought = {}},
        {.release = Release::V2008,
         .name = "2008",
         .productVersion = "10.0.6000.29",
         .productLevel = "SP4",
         .versionLabel = " (SP4)",
         .buildDate = "Jul  9 2014 16:04:25",
         .copyright = "Copyright (c) 1988-2008 Microsoft Corporation",
         .windowsVersionText = kWindowsNt61,
         .tdsVersion = kTds73A,
         .compatibilityLevel = 100,
         .databaseVersion = 655,
         .expressLimitMb = k4GbInMb,
         .compressEditions = {Enterprise, Developer},
         .brought = {"BACKUP WITH COMPRESSION", "sp_datatype_info_100",
                     "msdb.dbo.backupset.compressed_backup_size",
                     "msdb.dbo.backupmediaset.is_compressed"}},
        {.release = Release::V2008R2,
         .name = "2008 R2",
         .productVersion = "10.50.6000.34",
         .productLevel = "SP3",
         .versionLabel = " (SP3)",
         .buildDate = "Aug 19 2014 12:21:34",
         .copyright = "Copyright (c) Microsoft Corporation",
         .windowsVersionText = kWindowsNt61,
         .tdsVersion = kTds73B,
         .compatibilityLevel = 100,
         .databaseVersion = 661,
         .expressLimitMb = k10GbInMb,
         .compressEditions = {Standard, Enterprise, Developer},
         .brought = {}},
        {.release = Release::V2012,
         .name = "2012",
         .productVersion = "11.0.7001.0",
         .productLevel = "SP4",
         .versionLabel = " (SP4) (KB4018073)",
         .buildDate = "Aug 15 2017 10:23:29",
         .copyright = "Copyright (c) Microsoft Corporation",
         .windowsVersionText = kWindowsNt61,
         .tdsVersion = kTds74,
         .compatibilityLevel = 110,
         .databaseVersion = 706,
         .expressLimitMb = k10GbInMb,
         .compressEditions = {Standard, Enterprise, Developer},
         .brought = {"sys.dm_exec_sessions.database_id",
                     "sys.dm_exec_sessions.open_transaction_count",
                     "SERVERPROPERTY('ProductMajorVersion')",
                     "SERVERPROPERTY('InstanceDefaultDataPath')",
                     "SERVERPROPERTY('InstanceDefaultLogPath')"}},
        {.release = Release::V2014,
         .name = "2014",
         .productVersion = "12.0.6024.0",
         .productLevel = "SP3",
         .versionLabel = " (SP3) (KB4022619)",
         .buildDate = "Sep  7 2018 01:37:51",
         .copyright = "Copyright (c) Microsoft Corporation",
         .windowsVersionText = kWindowsNt61,
         .tdsVersion = kTds74,
         .compatibilityLevel = 120,
         .databaseVersion = 782,
         .expressLimitMb = k10GbInMb,
         .compressEditions = {Standard, Enterprise, Developer},
         .brought = {"msdb.dbo.backupset.key_algorithm", "msdb.dbo.backupset.encryptor_thumbprint",
                     "msdb.dbo.backupset.encryptor_type", "msdb.dbo.backupmediaset.is_encrypted"}},
        {.release = Release::V2016,
         .name = "2016",
         .productVersion = "13.0.5026.0",
         .productLevel = "SP2",
         .versionLabel = " (SP2) (KB4052908)",
         .buildDate = "Mar 18 2018 09:11:49",
         .copyright = "Copyright (c) Microsoft Corporation",
         .windowsVersionText = kWindows2019,
         .tdsVersion = kTds74,
         .compatibilityLevel = 130,
         .databaseVersion = 852,
         .expressLimitMb = k10GbInMb,
         .compressEditions = {Standard, Enterprise, Developer},
         .brought = {}},
        {.release = Release::V2017,
         .name = "2017",
         .productVersion = "14.0.3456.2",
         .productLevel = "RTM",
         .versionLabel = " (RTM-CU31) (KB5016884)",
         .buildDate = "Sep 16 2022 13:00:55",
         .copyright = "Copyright (C) 2017 Microsoft Corporation",
         .windowsVersionText = kWindows2019,
         .tdsVersion = kTds74,
         .compatibilityLevel = 140,
         .databaseVersion = 869,
         .expressLimitMb = k10GbInMb,
         .compressEditions = {Standard, Enterprise, Developer},
         .brought = {"sys.dm_os_host_info", "sys.dm_os_enumerate_filesystem",
                     "sys.dm_os_file_exists", "SERVERPROPERTY('PathSeparator')"}},

        // The documentation has the fixed-drives view from 2019 on.
        {.release = Release::V2019,
         .name = "2019",
         .productVersion = "15.0.2000.5",
         .productLevel = "RTM",
         .versionLabel = " (RTM)",
         .buildDate = "Sep 24 2019 13:48:23",
         .copyright = "Copyright (C) 2019 Microsoft Corporation",
         .windowsVersionText = kWindows2019,
         .tdsVersion = kTds74,
         .compatibilityLevel = 150,
         .databaseVersion = 904,
         .expressLimitMb = k10GbInMb,
         .compressEditions = {Standard, Enterprise, Developer},
         .brought = {"sys.dm_os_enumerate_fixed_drives",
                     "SERVERPROPERTY('InstanceDefaultBackupPath')"}},

        // 2022 answers a TDS 7.x login with 7.4; 8.0 comes only with strict encryption.
        {.release = Release::V2022,
         .name = "2022",
         .productVersion = "16.0.1000.6",
         .productLevel = "RTM",
         .versionLabel = " (RTM)",
         .buildDate = "Oct  8 2022 05:58:25",
         .copyright = "Copyright (C) 2022 Microsoft Corporation",
         .windowsVersionText = kWindows2019,
         .tdsVersion = kTds74,
         .compatibilityLevel = 160,
         .databaseVersion = 957,
         .expressLimitMb = k10GbInMb,
         .compressEditions = {Standard, Enterprise, Developer},
         .brought = {"msdb.dbo.backupset.last_valid_restore_time",
                     "msdb.dbo.backupset.compression_algorithm"}},
    };
    return table;
}

// The n-th dot-separated number of a product version ("10.50.6000.34": 10, 50, 6000, 34).
int versionField(const char* productVersion, int index) {
    std::string_view rest = productVersion;
    for (int i = 0; i < index; ++i)
        rest.remove_prefix(std::min(rest.size(), rest.find('.') + 1));
    return std::stoi(std::string(rest.substr(0, rest.find('.'))));
}

} // namespace

bool ServerRelease::has(std::string_view thing) const {
    const auto& table = releases();
    const auto bringer = std::ranges::find_if(table, [&](const ServerRelease& row) {
        return std::ranges::any_of(
            row.brought, [&](std::string_view name) { return storage::equalText(name, thing); });
    });
    if (bringer == table.end())
        return true;
    // The table runs from the oldest release, and every row is one of it.
    return this >= &*bringer;
}

int ServerRelease::majorVersion() const {
    return versionField(productVersion, 0);
}

int ServerRelease::minorVersion() const {
    return versionField(productVersion, 1);
}

int ServerRelease::buildNumber() const {
    return versionField(productVersion, 2);
}

const ServerRelease& serverRelease(Release release) {
    for (const ServerRelease& row : releases())
        if (row.release == release)
            return row;
    throw std::logic_error("a release without its row");
}

const ServerRelease& serverRelease(const ServerContext& server) {
    return serverRelease(server.kind.release);
}

std::optional<DataSizeLimit> dataSizeLimit(const ServerContext& server) {
    if (server.kind.edition != Edition::Express)
        return std::nullopt;
    const std::int64_t licensedMb = serverRelease(server).expressLimitMb;
    const std::int64_t bitingMb =
        server.testExpressLimitMb > 0 ? server.testExpressLimitMb : licensedMb;
    return DataSizeLimit{bitingMb * 1024 * 1024, licensedMb};
}

} // namespace standin::engine
