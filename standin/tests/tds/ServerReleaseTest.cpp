// The release, edition and platform the stand-in plays, as real clients meet them: how it
// names itself, the protocol it answers a TDS 7.4 login with, what its release lacks and how
// it answers for that, and the limits of its edition.
#include "OdbcTestClient.h"
#include "RawTdsClient.h"
#include "StandinProcess.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testsupport::Cell;
using testsupport::OdbcTestClient;
using testsupport::StandinProcess;
using Rows = std::vector<std::vector<Cell>>;

constexpr int kSqlWVarChar = -9;
constexpr int kSqlTypeDate = 91;
constexpr int kSqlTypeTimestamp = 93;

// What one release, edition and platform answers.
struct Played {
    std::vector<std::string> arguments; // none: the defaults
    Rows identity; // ProductVersion, ProductMajorVersion, ProductLevel, Edition, EngineEdition,
                   // EditionID, PathSeparator
    const char* versionFirstLine;
    const char* versionLastLine;    // its beginning: a Linux server names this machine's system
    std::uint32_t tdsVersion;       // LOGINACK's, to a 7.4 login
    const char* compatibilityLevel; // of its databases
    std::vector<std::uint8_t> programVersion; // PRELOGIN's: major, minor, build (2 bytes)
    Rows hostInfo;                            // empty: the release lacks the view
    bool hasSessionDatabaseId;                // sys.dm_exec_sessions.database_id
    bool hasFixedDrivesView;                  // sys.dm_os_enumerate_fixed_drives
    Rows folderProperties; // whether InstanceDefaultDataPath and ...BackupPath are there
    bool hasDateTypes;     // date and datetime2 on the wire
};

// Named by its command line in test listings, not dumped byte by byte.
void PrintTo(const Played& played, std::ostream* out) {
    *out << (played.arguments.empty() ? "defaults" : "");
    for (const auto& argument : played.arguments)
        *out << argument << ' ';
}

std::vector<std::string> playing(const char* version, const char* edition, const char* platform) {
    return {"--version", version, "--edition", edition, "--platform", platform};
}

const Played kPlayed[] = {
    {playing("2005", "express", "windows"),
     {{"9.00.5000.00", std::nullopt, "SP4", "Express Edition (64-bit)", "4", "-1592396055",
       std::nullopt}},
     "Microsoft SQL Server 2005 - 9.00.5000.00 (X64) ",
     "\tExpress Edition (64-bit) on Windows NT 6.1 (Build 7601: Service Pack 1)",
     0x72090002,
     "90",
     {9, 0, 0x13, 0x88},
     {},
     false,
     false,
     {{"0", "0"}},
     false},
    {playing("2008", "standard", "windows"),
     {{"10.0.6000.29", std::nullopt, "SP4", "Standard Edition (64-bit)", "2", "-1534726760",
       std::nullopt}},
     "Microsoft SQL Server 2008 (SP4) - 10.0.6000.29 (X64) ",
     "\tStandard Edition (64-bit) on Windows NT 6.1 <X64> (Build 7601: Service Pack 1)",
     0x730A0003,
     "100",
     {10, 0, 0x17, 0x70},
     {},
     false,
     false,
     {{"0", "0"}},
     true},
    {playing("2008R2", "enterprise", "windows"),
     {{"10.50.6000.34", std::nullopt, "SP3", "Enterprise Edition (64-bit)", "3", "1804890536",
       std::nullopt}},
     "Microsoft SQL Server 2008 R2 (SP3) - 10.50.6000.34 (X64) ",
     "\tEnterprise Edition (64-bit) on Windows NT 6.1 <X64> (Build 7601: Service Pack 1)",
     0x730B0003,
     "100",
     {10, 50, 0x17, 0x70},
     {},
     false,
     false,
     {{"0", "0"}},
     true},
    {playing("2012", "express", "windows"),
     {{"11.0.7001.0", "11", "SP4", "Express Edition (64-bit)", "4", "-1592396055", std::nullopt}},
     "Microsoft SQL Server 2012 (SP4) (KB4018073) - 11.0.7001.0 (X64) ",
     "\tExpress Edition (64-bit) on Windows NT 6.1 <X64> (Build 7601: Service Pack 1)",
     0x74000004,
     "110",
     {11, 0, 0x1B, 0x59},
     {},
     true,
     false,
     {{"1", "0"}},
     true},
    {playing("2017", "standard", "windows"),
     {{"14.0.3456.2", "14", "RTM", "Standard Edition (64-bit)", "2", "-1534726760", "\\"}},
     "Microsoft SQL Server 2017 (RTM-CU31) (KB5016884) - 14.0.3456.2 (X64) ",
     "\tStandard Edition (64-bit) on Windows Server 2019 Standard 10.0 <X64> (Build 17763: ) "
     "(Hypervisor)",
     0x74000004,
     "140",
     {14, 0, 0x0D, 0x80},
     {{"Windows", "Windows Server 2019 Standard", "10.0", "7"}},
     true,
     false,
     {{"1", "0"}},
     true},
    {{},
     {{"15.0.2000.5", "15", "RTM", "Developer Edition (64-bit)", "3", "-2117995310", "/"}},
     "Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) ",
     "\tDeveloper Edition (64-bit) on Linux (",
     0x74000004,
     "150",
     {15, 0, 0x07, 0xD0},
     {{"Linux", "", "", std::nullopt}},
     true,
     true,
     {{"1", "1"}},
     true},
    {playing("2022", "enterprise", "linux"),
     {{"16.0.1000.6", "16", "RTM", "Enterprise Edition (64-bit)", "3", "1804890536", "/"}},
     "Microsoft SQL Server 2022 (RTM) - 16.0.1000.6 (X64) ",
     "\tEnterprise Edition (64-bit) on Linux (",
     0x74000004,
     "160",
     {16, 0, 0x03, 0xE8},
     {{"Linux", "", "", std::nullopt}},
     true,
     true,
     {{"1", "1"}},
     true},
};

// The errors of a batch (informational messages left out): their numbers as the driver
// lists them, and their texts by number.
struct Refusal {
    std::vector<int> numbers;
    std::map<int, std::string> texts;
    std::string firstText() const { return numbers.empty() ? "" : texts.at(numbers[0]); }
};

Refusal refusalOf(OdbcTestClient& client, const std::string& sql) {
    Refusal refusal;
    for (const auto& diagnostic : client.run(sql).diagnostics) {
        if (diagnostic.sqlState.starts_with("01"))
            continue;
        refusal.numbers.push_back(diagnostic.nativeError);
        refusal.texts[diagnostic.nativeError] =
            diagnostic.message.substr(diagnostic.message.rfind(']') + 1);
    }
    return refusal;
}

// PRELOGIN's VERSION option: its first four bytes.
std::vector<std::uint8_t> preloginVersion(tdstest::RawTdsClient& client) {
    client.sendMessage(0x12, tdstest::preloginPayload());
    const auto reply = client.readReply();
    if (!reply || reply->payload.size() < 5 || reply->payload[0] != 0x00)
        return {};
    const std::size_t offset = std::size_t{reply->payload[1]} << 8 | reply->payload[2];
    if (reply->payload.size() < offset + 4)
        return {};
    return {reply->payload.begin() + static_cast<std::ptrdiff_t>(offset),
            reply->payload.begin() + static_cast<std::ptrdiff_t>(offset + 4)};
}

class ServerReleaseTest : public ::testing::TestWithParam<Played> {};

TEST_P(ServerReleaseTest, NamesItselfAndSpeaksAsItsRelease) {
    const Played& played = GetParam();
    StandinProcess server({}, {}, played.arguments);
    OdbcTestClient client(server.odbcConnectionString());
    EXPECT_EQ(client.query("select cast(serverproperty('ProductVersion') as nvarchar(128)), "
                           "cast(serverproperty('ProductMajorVersion') as nvarchar(128)), "
                           "cast(serverproperty('ProductLevel') as nvarchar(128)), "
                           "cast(serverproperty('Edition') as nvarchar(128)), "
                           "serverproperty('EngineEdition'), serverproperty('EditionID'), "
                           "serverproperty('PathSeparator')"),
              played.identity);
    EXPECT_EQ(client.scalar("select compatibility_level from sys.databases where name = 'master'"),
              played.compatibilityLevel);
    const std::string version = client.scalar("select @@VERSION");
    EXPECT_TRUE(version.starts_with(played.versionFirstLine)) << version;
    EXPECT_TRUE(version.substr(version.rfind('\n') + 1).starts_with(played.versionLastLine))
        << version;

    tdstest::RawTdsClient raw(server.port());
    EXPECT_EQ(preloginVersion(raw), played.programVersion);
    tdstest::LoginOptions login;
    login.password = server.saPassword();
    const tdstest::Reply reply = raw.login(login, false);
    const tdstest::Token* ack = reply.find(tdstest::token::loginAck);
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(ack->number, played.tdsVersion);
}

TEST_P(ServerReleaseTest, AnswersForWhatItsReleaseLacksAsThatReleaseDoes) {
    const Played& played = GetParam();
    StandinProcess server({}, {}, played.arguments);
    OdbcTestClient client(server.odbcConnectionString());

    const std::string host = "select host_platform, host_distribution, host_release, host_sku "
                             "from sys.dm_os_host_info";
    if (played.hostInfo.empty()) {
        const Refusal refusal = refusalOf(client, host);
        EXPECT_EQ(refusal.numbers, std::vector<int>{208});
        EXPECT_EQ(refusal.firstText(), "Invalid object name 'sys.dm_os_host_info'.");
    } else if (played.hostInfo[0][0] == "Linux") {
        // The distribution is this machine's.
        const Rows rows = client.query(host);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], "Linux");
        EXPECT_FALSE(rows[0][1].value_or("").empty());
        EXPECT_EQ(rows[0][2], "");
        EXPECT_EQ(rows[0][3], std::nullopt);
    } else {
        EXPECT_EQ(client.query(host), played.hostInfo);
    }

    const std::string sessions = "select database_id from sys.dm_exec_sessions where session_id "
                                 "= @@SPID";
    if (played.hasSessionDatabaseId) {
        EXPECT_EQ(client.query(sessions), (Rows{{"1"}}));
    } else {
        const Refusal refusal = refusalOf(client, sessions);
        EXPECT_EQ(refusal.numbers, std::vector<int>{207});
        EXPECT_EQ(refusal.firstText(), "Invalid column name 'database_id'.");
        // The columns it has are there all the same, and * gives only those.
        EXPECT_EQ(client.query("select is_user_process from sys.dm_exec_sessions where "
                               "session_id = @@SPID"),
                  (Rows{{"1"}}));
        EXPECT_TRUE(
            client.run("select open_transaction_count from sys.dm_exec_sessions").nativeErrors() ==
            std::vector<int>{207});
        const auto all = client.exec("select * from sys.dm_exec_sessions");
        ASSERT_EQ(all.size(), 1u);
        for (const std::string& column : all[0].columns)
            EXPECT_NE(column, "database_id");
    }

    const Refusal drives = refusalOf(client, "select * from sys.dm_os_enumerate_fixed_drives");
    EXPECT_EQ(drives.numbers,
              played.hasFixedDrivesView ? std::vector<int>{} : std::vector<int>{208});

    EXPECT_EQ(client.query("select case when serverproperty('InstanceDefaultDataPath') is null "
                           "then 0 else 1 end, case when "
                           "serverproperty('InstanceDefaultBackupPath') is null then 0 else 1 "
                           "end"),
              played.folderProperties);

    // Drivers ask 2008 and later for sp_datatype_info_100, 2005 for sp_datatype_info.
    const Refusal typeInfo = refusalOf(client, "exec sp_datatype_info_100");
    EXPECT_EQ(typeInfo.numbers, played.hasDateTypes ? std::vector<int>{} : std::vector<int>{2812});
}

// FreeTDS asks for TDS 7.4 as the tool does; a 2005 server answers 7.2 and sends the date
// and time types as text, a later one as themselves. Long text comes whole either way.
TEST_P(ServerReleaseTest, FreeTdsReadsDatesAndTextAtTheNegotiatedVersion) {
    const Played& played = GetParam();
    StandinProcess server({}, {}, played.arguments);
    OdbcTestClient client(server.odbcConnectionString());
    const auto results = client.exec(
        "select cast('2011-12-04' as date), cast('2011-12-04 10:11:12.1234567' as datetime2), "
        "cast('2011-12-04 10:11:12.123' as datetime), "
        "N'中文' + replicate(cast(N'x' as nvarchar(max)), 5000)");
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].rows.size(), 1u);
    const auto& row = results[0].rows[0];
    EXPECT_EQ(row[0], "2011-12-04");
    EXPECT_EQ(row[1], "2011-12-04 10:11:12.1234567");
    EXPECT_EQ(row[2], "2011-12-04 10:11:12.123");
    EXPECT_EQ(row[3], "中文" + std::string(5000, 'x'));
    const std::vector<int> dateTypes = played.hasDateTypes
                                           ? std::vector<int>{kSqlTypeDate, kSqlTypeTimestamp}
                                           : std::vector<int>{kSqlWVarChar, kSqlWVarChar};
    EXPECT_EQ(std::vector<int>(results[0].columnTypes.begin(), results[0].columnTypes.begin() + 2),
              dateTypes);
}

INSTANTIATE_TEST_SUITE_P(Releases, ServerReleaseTest, ::testing::ValuesIn(kPlayed),
                         [](const ::testing::TestParamInfo<Played>& info) {
                             if (info.param.arguments.empty())
                                 return std::string("Defaults");
                             return "V" + info.param.arguments[1] + "_" + info.param.arguments[3] +
                                    "_" + info.param.arguments[5];
                         });

// BACKUP ... WITH COMPRESSION where the edition may not make one, and where it may.
TEST(ServerEditionTest, CompressedBackupsAreMadeOnlyWhereTheEditionMayMakeThem) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<int> errors;
        const char* firstText;
    } cases[] = {
        {playing("2019", "express", "linux"),
         {1844, 3013},
         "BACKUP DATABASE WITH COMPRESSION is not supported on Express Edition (64-bit)."},
        {playing("2008", "standard", "windows"),
         {1844, 3013},
         "BACKUP DATABASE WITH COMPRESSION is not supported on Standard Edition (64-bit)."},
        {playing("2008R2", "standard", "windows"), {}, ""},
        {playing("2005", "enterprise", "windows"),
         {155},
         "'COMPRESSION' is not a recognized BACKUP option."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments[3]);
        StandinProcess server({}, {}, c.arguments);
        OdbcTestClient client(server.odbcConnectionString());
        client.exec("create database shop");
        // On Windows the server's C: is C/ in its data folder.
        const bool windows = c.arguments[5] == "windows";
        const std::string disk =
            windows ? "C:\\shop.bak" : (server.dataDir() / "shop.bak").string();
        const std::filesystem::path written =
            windows ? server.dataDir() / "C" / "shop.bak" : server.dataDir() / "shop.bak";
        const Refusal refusal = refusalOf(client, "backup database shop to disk = N'" + disk +
                                                      "' with compression, init");
        EXPECT_EQ(refusal.numbers, c.errors);
        if (!c.errors.empty()) {
            EXPECT_EQ(refusal.firstText(), c.firstText);
        }
        EXPECT_EQ(std::filesystem::exists(written), c.errors.empty());
    }
}

// Fills a table a row of 8000 bytes at a time, up to the first error.
std::string fillingBatch(int rows) {
    return "create table pages (filler varchar(8000)); declare @i int = 0; while @i < " +
           std::to_string(rows) +
           " begin insert into pages values (replicate('x', 8000)); if @@error <> 0 break; "
           "set @i = @i + 1; end";
}

// A test lowers where the limit bites; the message names the release's licensed figure.
TEST(ServerEditionTest, ExpressDatabaseStopsGrowingAtItsLicensedLimit) {
    std::vector<std::string> arguments = playing("2008", "express", "windows");
    arguments.insert(arguments.end(), {"--test-express-cap-mb", "2"});
    StandinProcess server({}, {}, arguments);
    OdbcTestClient client(server.odbcConnectionString());
    client.exec("create database shop");
    client.setCurrentCatalog("shop");
    Refusal refusal = refusalOf(client, fillingBatch(400));
    // The driver lists the more severe error (17) first.
    std::sort(refusal.numbers.begin(), refusal.numbers.end());
    EXPECT_EQ(refusal.numbers, (std::vector<int>{1105, 1827}));
    EXPECT_EQ(refusal.texts[1827],
              "CREATE DATABASE or ALTER DATABASE failed because the resulting cumulative database "
              "size would exceed your licensed limit of 4096 MB per database.");
    EXPECT_TRUE(refusal.texts[1105].starts_with(
        "Could not allocate space for object 'dbo.pages' in database 'shop' because the "
        "'PRIMARY' filegroup is full."))
        << refusal.texts[1105];
    // What fitted stays, and the data file is no larger than the limit: 256 pages of 8 KB.
    const int kept = std::stoi(client.scalar("select count(*) from pages"));
    EXPECT_GT(kept, 100);
    EXPECT_LT(kept, 400);
    EXPECT_LE(std::stoi(client.scalar("select size from sys.master_files where database_id = "
                                      "db_id('shop') and type = 0")),
              256);
}

// A database made on another edition, brought over by a backup or by its files.
TEST(ServerEditionTest, ExpressRefusesToRestoreOrAttachADatabaseLargerThanItsLicensedLimit) {
    StandinProcess developer;
    const std::string disk = (developer.dataDir() / "shop.bak").string();
    {
        OdbcTestClient client(developer.odbcConnectionString());
        client.exec("create database shop");
        client.setCurrentCatalog("shop");
        client.exec(fillingBatch(400));
        client.exec("backup database shop to disk = N'" + disk + "'");
        client.setCurrentCatalog("master");
        client.exec("exec sp_detach_db 'shop'");
    }
    std::vector<std::string> arguments = playing("2017", "express", "linux");
    arguments.insert(arguments.end(), {"--test-express-cap-mb", "2"});
    StandinProcess express({}, {}, arguments);
    OdbcTestClient client(express.odbcConnectionString());
    const std::string folder = express.dataDir().string();
    const Refusal refusal = refusalOf(client, "restore database shop from disk = N'" + disk +
                                                  "' with move 'shop' to N'" + folder +
                                                  "/shop.mdf', move 'shop_log' "
                                                  "to N'" +
                                                  folder + "/shop_log.ldf'");
    EXPECT_EQ(refusal.numbers, (std::vector<int>{1827, 3013}));
    EXPECT_EQ(refusal.firstText(),
              "CREATE DATABASE or ALTER DATABASE failed because the resulting cumulative "
              "database size would exceed your licensed limit of 10240 MB per database.");
    EXPECT_FALSE(std::filesystem::exists(express.dataDir() / "shop.mdf"));

    const std::string files = developer.dataDir().string();
    const Refusal attach = refusalOf(client, "exec sp_attach_db 'shop', N'" + files +
                                                 "/shop.mdf', N'" + files + "/shop_log.ldf'");
    EXPECT_EQ(attach.numbers, (std::vector<int>{1827, 1802}));
    EXPECT_EQ(attach.firstText(), refusal.firstText());
    EXPECT_EQ(client.scalar("select count(*) from sys.databases where name = 'shop'"), "0");
}

} // namespace
