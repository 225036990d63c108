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

constexpr std::int64_t kGigabytes4 = 4096;
constexpr std::int64_t kGigabytes10 = 10240;

// The last service pack (or the cumulative update shops run) of each release. The build
// dates are those of the builds as far as public logs show them; no client reads them.
// 2008 compresses backups on Enterprise (and Developer) only, 2008 R2 on Standard too.
const std::vector<ServerRelease>& releases() {
    using enum Edition;
    static const std::vector<ServerRelease> table = {
        {Release::V2005,
         "2005",
         "9.00.5000.00",
         "SP4",
         "",
         "Dec 10 2010 10:56:29",
         "Copyright (c) 1988-2005 Microsoft Corporation",
         kWindows2005,
         kTds72,
         90,
         611,
         kGigabytes4,
         {},
         {}},
        {Release::V2008,
         "2008",
         "10.0.6000.29",
         "SP4",
         " (SP4)",
         "Jul  9 2014 16:04:25",
         "Copyright (c) 1988-2008 Microsoft Corporation",
         kWindowsNt61,
         kTds73A,
         100,
         655,
         kGigabytes4,
         {Enterprise, Developer},
         {"BACKUP WITH COMPRESSION", "sp_datatype_info_100"}},
        {Release::V2008R2,
         "2008 R2",
         "10.50.6000.34",
         "SP3",
         " (SP3)",
         "Aug 19 2014 12:21:34",
         "Copyright (c) Microsoft Corporation",
         kWindowsNt61,
         kTds73B,
         100,
         661,
         kGigabytes10,
         {Standard, Enterprise, Developer},
         {}},
        {Release::V2012,
         "2012",
         "11.0.7001.0",
         "SP4",
         " (SP4) (KB4018073)",
         "Aug 15 2017 10:23:29",
         "Copyright (c) Microsoft Corporation",
         kWindowsNt61,
         kTds74,
         110,
         706,
         kGigabytes10,
         {Standard, Enterprise, Developer},
         {"sys.dm_exec_sessions.database_id", "sys.dm_exec_sessions.open_transaction_count",
          "SERVERPROPERTY('ProductMajorVersion')", "SERVERPROPERTY('InstanceDefaultDataPath')",
          "SERVERPROPERTY('InstanceDefaultLogPath')"}},
        {Release::V2014,
         "2014",
         "12.0.6024.0",
         "SP3",
         " (SP3) (KB4022619)",
         "Sep  7 2018 01:37:51",
         "Copyright (c) Microsoft Corporation",
         kWindowsNt61,
         kTds74,
         120,
         782,
         kGigabytes10,
         {Standard, Enterprise, Developer},
         {}},
        {Release::V2016,
         "2016",
         "13.0.5026.0",
         "SP2",
         " (SP2) (KB4052908)",
         "Mar 18 2018 09:11:49",
         "Copyright (c) Microsoft Corporation",
         kWindows2019,
         kTds74,
         130,
         852,
         kGigabytes10,
         {Standard, Enterprise, Developer},
         {}},
        {Release::V2017,
         "2017",
         "14.0.3456.2",
         "RTM",
         " (RTM-CU31) (KB5016884)",
         "Sep 16 2022 13:00:55",
         "Copyright (C) 2017 Microsoft Corporation",
         kWindows2019,
         kTds74,
         140,
         869,
         kGigabytes10,
         {Standard, Enterprise, Developer},
         {"sys.dm_os_host_info", "sys.dm_os_enumerate_filesystem", "sys.dm_os_file_exists",
          "SERVERPROPERTY('PathSeparator')"}},
        // The documentation has the fixed-drives view from 2019 on.
        {Release::V2019,
         "2019",
         "15.0.2000.5",
         "RTM",
         " (RTM)",
         "Sep 24 2019 13:48:23",
         "Copyright (C) 2019 Microsoft Corporation",
         kWindows2019,
         kTds74,
         150,
         904,
         kGigabytes10,
         {Standard, Enterprise, Developer},
         {"sys.dm_os_enumerate_fixed_drives", "SERVERPROPERTY('InstanceDefaultBackupPath')"}},
        // 2022 answers a TDS 7.x login with 7.4; 8.0 comes only with strict encryption.
        {Release::V2022,
         "2022",
         "16.0.1000.6",
         "RTM",
         " (RTM)",
         "Oct  8 2022 05:58:25",
         "Copyright (C) 2022 Microsoft Corporation",
         kWindows2019,
         kTds74,
         160,
         957,
         kGigabytes10,
         {Standard, Enterprise, Developer},
         {}},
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
