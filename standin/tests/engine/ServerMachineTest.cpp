// The server's own machine as a client sees it through the real server: its name and
// release, its platform, its drives and its folders.
#include "OdbcTestClient.h"
#include "StandinProcess.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using testsupport::Cell;
using testsupport::OdbcTestClient;
using testsupport::StandinProcess;
using Rows = std::vector<std::vector<Cell>>;
namespace fs = std::filesystem;

// Returns this process's host name. The buffer is zero-filled and gethostname gets one byte less
// than its size, so the result stays terminated even if a long name is cut. The expectations below
// compare the server's names against it.
std::string thisHostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

class ServerMachineTest : public ::testing::Test {
protected:
    // Starts one server for the whole suite and builds the tree under its data folder. Level 0
    // holds a.bak, c'd ].bak and sub; level 1 holds the Chinese file and deeper; level 2 holds
    // x.log. That gives six entries, five of them above level 2, as the counts below require.
    static void SetUpTestSuite() {
        server = new StandinProcess();
        // A tree only the tests below read: folders, files, and names with a quote, a bracket,
        // a blank and Chinese.
        const fs::path tree = server->dataDir() / "tree";
        fs::create_directories(tree / "sub" / "deeper");
        // u8path reads each name as UTF-8 whatever the locale. Every file gets the five bytes
        // "12345", which is why size_in_bytes is 5 below.
        for (const char* name : {"a.bak", "c'd ].bak", "sub/备份 1.bak", "sub/deeper/x.log"})
            std::ofstream(tree / fs::u8path(name)) << "12345";
    }
    // Releases the suite's server after the last test and resets the pointer, so a later use finds
    // null rather than a freed object.
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static OdbcTestClient connect() { return OdbcTestClient(server->odbcConnectionString()); }
    static std::string tree() { return (server->dataDir() / "tree").string(); }
    // Builds an N'...' Unicode literal by doubling each single quote, so c'd becomes N'c''d'. The
    // tree path and the quoted file name are sent through this.
    static std::string literal(const std::string& text) {
        std::string quoted = "N'";
        for (char c : text)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return quoted + "'";
    }
    // Shared by every test in the suite; it points at a live server only between SetUpTestSuite
    // and TearDownTestSuite.
    inline static StandinProcess* server = nullptr;
};

TEST_F(ServerMachineTest, PropertiesNameThisMachineAndTheDataAndBackupFolders) {
    OdbcTestClient client = connect();
    const std::string data = server->dataDir().string();
    // The machine name, the server name and @@servername must all equal this host's name. The data
    // path ends in a slash while the backup path does not, and an unknown property yields NULL.
    EXPECT_EQ(client.query("select convert(nvarchar(128), serverproperty('MachineName')), "
                           "cast(serverproperty('ServerName') as nvarchar(128)), @@servername, "
                           "serverproperty('productversion'), serverproperty('Edition'), "
                           "serverproperty('InstanceDefaultDataPath'), "
                           "serverproperty('InstanceDefaultBackupPath'), "
                           "serverproperty('NoSuchProperty')"),
              (Rows{{thisHostName(), thisHostName(), thisHostName(), "15.0.2000.5",
                     "Developer Edition (64-bit)", data + "/", data + "/backup", std::nullopt}}));
    // The backup folder reported above must also exist on disk.
    EXPECT_TRUE(fs::is_directory(server->dataDir() / "backup"));
}

TEST_F(ServerMachineTest, AServerInAUtsNamespaceOfItsOwnNamesItsOwnHost) {
    // The extra launch command runs under unshare with a UTS namespace of its own. The sh script
    // sets the host name from its first argument, shifts it away and execs whatever arguments
    // follow, so only that namespace sees shop-server.
    StandinProcess elsewhere({}, {}, {},
                             {"/usr/bin/unshare", "--uts", "/bin/sh", "-c",
                              R"(hostname "$1" && shift && exec "$@")", "sh", "shop-server"});
    OdbcTestClient client(elsewhere.odbcConnectionString());
    EXPECT_EQ(client.query("select cast(serverproperty('MachineName') as nvarchar(128)), "
                           "@@SERVERNAME"),
              (Rows{{"shop-server", "shop-server"}}));
}

TEST_F(ServerMachineTest, HostInfoAndDrivesAreThoseOfLinux) {
    OdbcTestClient client = connect();
    const Rows host = client.query("select host_platform, host_release, host_service_pack_level, "
                                   "host_sku, os_language_version from sys.dm_os_host_info");
    // Release and service pack come back as empty strings while host_sku is NULL. The distribution
    // differs between machines, so it is only checked for being non-empty.
    EXPECT_EQ(host, (Rows{{"Linux", "", "", std::nullopt, "1033"}}));
    EXPECT_FALSE(client.scalar("select host_distribution from sys.dm_os_host_info").empty());

    const Rows drives = client.query("select fixed_drive_path, drive_type, drive_type_desc, "
                                     "free_space_in_bytes from sys.dm_os_enumerate_fixed_drives");
    // Exactly one fixed drive, the root, is expected. A NULL free space is turned into "0" so it
    // fails the positive check instead of making stoll throw.
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0][0], "/");
    EXPECT_EQ(drives[0][2], "DRIVE_FIXED");
    EXPECT_GT(std::stoll(drives[0][3].value_or("0")), 0);
    const Rows fixed = client.query("exec master.dbo.xp_fixeddrives");
    ASSERT_EQ(fixed.size(), 1u);
    EXPECT_EQ(fixed[0][0], "/");
}

TEST_F(ServerMachineTest, EnumerateFileSystemListsEveryLevelOrOneByItsLevel) {
    OdbcTestClient client = connect();
    // This function text is reused by each query below, with different filters appended.
    const std::string function = "sys.dm_os_enumerate_filesystem(" + literal(tree()) + ", N'*')";
    EXPECT_EQ(client.query("select file_or_directory_name, is_directory, size_in_bytes from " +
                           function + " where [level] = 0 order by file_or_directory_name"),
              (Rows{{"a.bak", "0", "5"}, {"c'd ].bak", "0", "5"}, {"sub", "1", "0"}}));
    EXPECT_EQ(client.query("select full_filesystem_path, parent_directory, level from " + function +
                           " where file_or_directory_name like 'x%'"),
              (Rows{{tree() + "/sub/deeper/x.log", tree() + "/sub/deeper", "2"}}));
    // All six entries across the three levels are counted; level < 2 drops only x.log.
    EXPECT_EQ(client.scalar("select count(*) from " + function), "6");
    EXPECT_EQ(client.scalar("select count(*) from " + function + " where level < 2"), "5");
    // The pattern picks names at every level; folders are searched all the same.
    EXPECT_EQ(client.query("select file_or_directory_name from sys.dm_os_enumerate_filesystem(" +
                           literal(tree() + "/") +
                           ", '*.bak') order by level, file_or_directory_name"),
              (Rows{{"a.bak"}, {"c'd ].bak"}, {"备份 1.bak"}}));
    // Arguments may be variables, as the management tools pass them.
    EXPECT_EQ(client.scalar("declare @folder nvarchar(400) = " + literal(tree() + "/sub") +
                            "; select count(*) from sys.dm_os_enumerate_filesystem(@folder, "
                            "N'*') where level = 0"),
              "2");
}

TEST_F(ServerMachineTest, EnumerateFileSystemRefusesAFolderItCannotReadAndWrongArguments) {
    OdbcTestClient client = connect();
    const std::string missing = tree() + "/no such folder";
    auto batch =
        client.run("select * from sys.dm_os_enumerate_filesystem(" + literal(missing) + ", N'*')");
    ASSERT_EQ(batch.nativeErrors(), std::vector<int>{3634});
    EXPECT_EQ(batch.diagnostics.back().message.substr(batch.diagnostics.back().message.find("The")),
              "The operating system returned the error '3(The system cannot find the path "
              "specified.)' while attempting 'FindFirstFile' on '" +
                  missing + "/*'.");
    // One argument, three arguments and an unknown function name each give their own single native
    // error.
    EXPECT_EQ(client.run("select * from sys.dm_os_enumerate_filesystem(N'/')").nativeErrors(),
              std::vector<int>{313});
    EXPECT_EQ(
        client.run("select * from sys.dm_os_enumerate_filesystem(N'/', N'*', 1)").nativeErrors(),
        std::vector<int>{8144});
    EXPECT_EQ(client.run("select * from sys.dm_os_no_such_function(N'/')").nativeErrors(),
              std::vector<int>{208});
}

TEST_F(ServerMachineTest, DirTreeListsFoldersOrFilesTooAndNothingForAMissingFolder) {
    OdbcTestClient client = connect();
    // With depth 1 and the files flag set, only the top level is listed. Each row carries its
    // depth, then 1 for a file or 0 for a folder.
    EXPECT_EQ(client.query("exec master.dbo.xp_dirtree " + literal(tree()) + ", 1, 1"),
              (Rows{{"a.bak", "1", "1"}, {"c'd ].bak", "1", "1"}, {"sub", "1", "0"}}));
    // With no extra arguments, every depth is walked but only folders come back, in two-column
    // rows.
    EXPECT_EQ(client.query("exec xp_dirtree " + literal(tree())),
              (Rows{{"sub", "1"}, {"deeper", "2"}}));
    // Depth 0 walks every level under sub. Rows follow the walk, so deeper and its x.log come
    // before the sibling file.
    EXPECT_EQ(client.query("exec xp_dirtree " + literal(tree() + "/sub") + ", 0, 1"),
              (Rows{{"deeper", "1", "0"}, {"x.log", "2", "1"}, {"备份 1.bak", "1", "1"}}));
    // A missing folder is not an error here: the batch succeeds with one empty result set.
    auto missing = client.run("exec xp_dirtree " + literal(tree() + "/nothing") + ", 1, 1");
    EXPECT_TRUE(missing.succeeded);
    ASSERT_EQ(missing.results.size(), 1u);
    EXPECT_TRUE(missing.results[0].rows.empty());
}

} // namespace
