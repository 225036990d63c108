// The stand-in playing SQL Server 2019 on Windows, its drive D: and share \\nas\backups
// mapped to folders of this machine: every statement that takes or shows a path speaks
// Windows's, through the real server and the FreeTDS ODBC driver.
#include "OdbcTestClient.h"
#include "StandinProcess.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using testsupport::Cell;
using testsupport::OdbcBatch;
using testsupport::OdbcTestClient;
using testsupport::StandinProcess;
using Rows = std::vector<std::vector<Cell>>;
namespace fs = std::filesystem;

const std::string kInstanceData =
    "C:\\Program Files\\Microsoft SQL Server\\MSSQL15.MSSQLSERVER\\MSSQL\\DATA";
const std::string kInstanceBackup =
    "C:\\Program Files\\Microsoft SQL Server\\MSSQL15.MSSQLSERVER\\MSSQL\\Backup";
const std::string kPathNotFound = "3(The system cannot find the path specified.)";

fs::path freshFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The message of the first diagnostic with the number, without the driver's prefix.
std::string messageOf(const OdbcBatch& batch, int number) {
    for (const auto& diagnostic : batch.diagnostics)
        if (diagnostic.nativeError == number)
            return diagnostic.message.substr(diagnostic.message.rfind(']') + 1);
    return "no message " + std::to_string(number);
}

class WindowsPathsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        driveD = new fs::path(freshFolder("standin-drive-d"));
        share = new fs::path(freshFolder("standin-share"));
        fs::create_directories(*driveD / "bak");
        server = new StandinProcess({}, {},
                                    {"--platform", "windows", "--version", "2019", "--drive",
                                     "D=" + driveD->string(), "--share",
                                     "\\\\nas\\backups=" + share->string()});
        OdbcTestClient client = connect();
        client.exec("create database shop");
        client.exec("create table shop.dbo.goods (id int primary key, name nvarchar(20)); "
                    "insert into shop.dbo.goods values (1, N'tea'), (2, N'rice')");
        client.exec("backup database shop to disk = N'D:\\bak\\x.db'");
    }
    static void TearDownTestSuite() {
        delete server;
        fs::remove_all(*driveD);
        fs::remove_all(*share);
        delete driveD;
        delete share;
    }
    static OdbcTestClient connect() { return OdbcTestClient(server->odbcConnectionString()); }
    // The folder of this machine that stands for the instance's data folder.
    static fs::path hostDataFolder() {
        return server->dataDir() / "C" / "Program Files" / "Microsoft SQL Server" /
               "MSSQL15.MSSQLSERVER" / "MSSQL" / "DATA";
    }

    inline static StandinProcess* server = nullptr;
    inline static fs::path* driveD = nullptr;
    inline static fs::path* share = nullptr;
};

TEST_F(WindowsPathsTest, ABackupOnADriveLandsInItsFolderAndIsFoundWhateverTheCase) {
    EXPECT_TRUE(fs::is_regular_file(*driveD / "bak" / "x.db"));
    OdbcTestClient client = connect();
    client.exec("restore verifyonly from disk = N'd:\\BAK\\X.DB'");
    // Without MOVE the files go back where the backup says they were: the data folder.
    EXPECT_EQ(client.query("restore filelistonly from disk = N'd:/bak/X.db'")[0][1],
              Cell(kInstanceData + "\\shop.mdf"));
    client.exec("restore database shop2 from disk = N'd:\\BAK\\X.DB' with "
                "move 'shop' to N'D:\\bak\\shop2.mdf', move 'shop_log' to N'd:/Bak/shop2_log.ldf'");
    EXPECT_EQ(client.scalar("select count(*) from shop2.dbo.goods"), "2");
    EXPECT_TRUE(fs::is_regular_file(*driveD / "bak" / "shop2_log.ldf"));
    EXPECT_EQ(client.query("select physical_name from sys.master_files "
                           "where database_id = db_id('shop2') order by file_id"),
              (Rows{{"D:\\bak\\shop2.mdf"}, {"D:\\bak\\shop2_log.ldf"}}));
}

TEST_F(WindowsPathsTest, ABackupOnAShareLandsInItsFolder) {
    OdbcTestClient client = connect();
    client.exec("backup database shop to disk = N'\\\\NAS\\Backups\\shop.db'");
    EXPECT_TRUE(fs::is_regular_file(*share / "shop.db"));
    client.exec("restore verifyonly from disk = N'//nas/backups/shop.db'");
}

TEST_F(WindowsPathsTest, PathsTheServerCannotReachFailAsWindowsFailsThem) {
    OdbcTestClient client = connect();
    const std::string longPath = "D:\\" + std::string(300, 'a') + ".db";
    struct Case {
        std::string sql;
        std::vector<int> errors;
        std::string firstMessage;
    };
    const Case cases[] = {
        {"backup database shop to disk = N'E:\\x.db'",
         {3201, 3013},
         "Cannot open backup device 'E:\\x.db'. Operating system error " + kPathNotFound + "."},
        {"restore verifyonly from disk = N'e:\\x.db'",
         {3201, 3013},
         "Cannot open backup device 'e:\\x.db'. Operating system error " + kPathNotFound + "."},
        {"restore headeronly from disk = N'E:\\x.db'", {3201, 3013}, ""},
        {"restore database shop3 from disk = N'D:\\bak\\x.db' with "
         "move 'shop' to N'E:\\shop3.mdf', move 'shop_log' to N'D:\\bak\\shop3_log.ldf'",
         {5133, 3156, 3119, 3013},
         "Directory lookup for the file \"E:\\shop3.mdf\" failed with the operating system error " +
             kPathNotFound + "."},
        {"exec sp_attach_db N'gone', N'E:\\gone.mdf', N'E:\\gone_log.ldf'",
         {5120, 1802},
         "Unable to open the physical file \"E:\\gone.mdf\". Operating system error 3: \"" +
             kPathNotFound + "\"."},
        {"create database gone on (name = gone, filename = N'E:\\gone.mdf') for attach",
         {5120, 1802},
         ""},
        {"backup database shop to disk = N'\\\\nas\\other\\x.db'",
         {3201, 3013},
         "Cannot open backup device '\\\\nas\\other\\x.db'. Operating system error 67(The "
         "network name cannot be found.)."},
        {"backup database shop to disk = N'\\\\elsewhere\\backups\\x.db'",
         {3201, 3013},
         "Cannot open backup device '\\\\elsewhere\\backups\\x.db'. Operating system error "
         "53(The network path was not found.)."},
        {"backup database shop to disk = N'" + longPath + "'",
         {3201, 3013},
         "Cannot open backup device '" + longPath +
             "'. Operating system error 206(The filename or extension is too long.)."},
        {"exec xp_delete_file 0, N'E:\\old', N'db'", {22049}, ""},
        {"select * from sys.dm_os_enumerate_filesystem(N'E:\\', N'*')", {3634}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const OdbcBatch batch = client.run(c.sql);
        EXPECT_EQ(batch.nativeErrors(), c.errors);
        if (!c.firstMessage.empty()) {
            EXPECT_EQ(messageOf(batch, c.errors[0]), c.firstMessage);
        }
    }
    std::error_code tooLong;
    EXPECT_FALSE(fs::exists(*driveD / (std::string(300, 'a') + ".db"), tooLong));
}

TEST_F(WindowsPathsTest, DatabaseFilesLieInTheInstanceFolderOnC) {
    OdbcTestClient client = connect();
    client.exec("create database books");
    EXPECT_EQ(client.query("select physical_name from sys.master_files where database_id in "
                           "(1, db_id('books')) order by database_id, file_id"),
              (Rows{{kInstanceData + "\\master.mdf"},
                    {kInstanceData + "\\mastlog.ldf"},
                    {kInstanceData + "\\books.mdf"},
                    {kInstanceData + "\\books_log.ldf"}}));
    EXPECT_EQ(client.query("select filename from sysaltfiles where dbid = db_id('books') "
                           "and fileid = 1"),
              (Rows{{kInstanceData + "\\books.mdf"}}));
    EXPECT_EQ(client.query("select filename from books.dbo.sysfiles where fileid = 2"),
              (Rows{{kInstanceData + "\\books_log.ldf"}}));
    EXPECT_EQ(client.query("select name, physical_name from books.sys.database_files "
                           "order by file_id"),
              (Rows{{"books", kInstanceData + "\\books.mdf"},
                    {"books_log", kInstanceData + "\\books_log.ldf"}}));
    for (const char* file : {"master.mdf", "mastlog.ldf", "books.mdf", "books_log.ldf"})
        EXPECT_TRUE(fs::is_regular_file(hostDataFolder() / file)) << file;
    EXPECT_EQ(client.query("select cast(serverproperty('InstanceDefaultDataPath') as "
                           "nvarchar(260)), cast(serverproperty('InstanceDefaultLogPath') as "
                           "nvarchar(260)), cast(serverproperty('InstanceDefaultBackupPath') as "
                           "nvarchar(260)), cast(serverproperty('PathSeparator') as nvarchar(1))"),
              (Rows{{kInstanceData + "\\", kInstanceData + "\\", kInstanceBackup, "\\"}}));
}

TEST_F(WindowsPathsTest, AttachTakesWindowsPathsInBothForms) {
    OdbcTestClient client = connect();
    fs::create_directories(*driveD / "Attach");
    for (const char* name : {"att1", "att2"}) {
        const std::string db = name;
        client.exec("create database " + db);
        client.exec("exec sp_detach_db N'" + db + "'");
        fs::rename(hostDataFolder() / (db + ".mdf"), *driveD / "Attach" / (db + ".mdf"));
        fs::rename(hostDataFolder() / (db + "_log.ldf"), *driveD / "Attach" / (db + "_log.ldf"));
    }
    client.exec("exec sp_attach_db N'att1', N'd:\\attach\\ATT1.mdf', N'D:/Attach/att1_log.ldf'");
    client.exec("create database att2 on (name = att2, filename = N'D:\\ATTACH\\att2.mdf') "
                "log on (name = att2_log, filename = N'd:\\attach\\att2_log.ldf') for attach");
    EXPECT_EQ(client.query("select physical_name from sys.master_files where database_id in "
                           "(db_id('att1'), db_id('att2')) order by database_id, file_id"),
              (Rows{{"D:\\Attach\\att1.mdf"},
                    {"D:\\Attach\\att1_log.ldf"},
                    {"D:\\Attach\\att2.mdf"},
                    {"D:\\Attach\\att2_log.ldf"}}));
}

TEST_F(WindowsPathsTest, DrivesAndFoldersAreListedInWindowsForm) {
    OdbcTestClient client = connect();
    const Rows drives = client.query("exec xp_fixeddrives");
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0][0], Cell("C"));
    EXPECT_EQ(drives[1][0], Cell("D"));
    EXPECT_GT(std::stoll(drives[1][1].value()), 0);
    EXPECT_EQ(client.query("select fixed_drive_path from sys.dm_os_enumerate_fixed_drives"),
              (Rows{{"C:\\"}, {"D:\\"}}));
    const Rows tree = client.query("exec xp_dirtree N'D:\\BAK', 1, 1");
    EXPECT_NE(std::find(tree.begin(), tree.end(), std::vector<Cell>{"x.db", "1", "1"}), tree.end());
    EXPECT_EQ(client.query("select full_filesystem_path, parent_directory, is_directory from "
                           "sys.dm_os_enumerate_filesystem(N'd:\\bak', N'x.*')"),
              (Rows{{"d:\\bak\\x.db", "d:\\bak", "0"}}));
}

TEST_F(WindowsPathsTest, FileExistsTellsFilesFoldersAndTheirParents) {
    OdbcTestClient client = connect();
    const std::pair<const char*, std::vector<Cell>> cases[] = {
        {"d:\\BAK\\X.DB", {"1", "0", "1"}},   {"D:\\bak", {"0", "1", "1"}},
        {"D:\\bak\\", {"0", "1", "1"}},       {"D:\\bak\\none.db", {"0", "0", "1"}},
        {"D:\\none\\x.db", {"0", "0", "0"}},  {"E:\\x.db", {"0", "0", "0"}},
        {"\\\\nas\\backups", {"0", "1", "0"}}};
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(client.query(std::string("exec xp_fileexist N'") + path + "'"), Rows{expected});
        EXPECT_EQ(
            client.query(std::string("select file_exists, file_is_a_directory, "
                                     "parent_directory_exists from sys.dm_os_file_exists(N'") +
                         path + "')"),
            Rows{expected});
    }
}

TEST_F(WindowsPathsTest, TheRegistryGivesTheInstanceFoldersAndNullForOtherValues) {
    OdbcTestClient client = connect();
    const auto read = [&](const std::string& key, const std::string& value) {
        return client.query("declare @v nvarchar(512) = N'before'; exec "
                            "master.dbo.xp_instance_regread N'HKEY_LOCAL_MACHINE', N'" +
                            key + "', N'" + value + "', @v OUTPUT; select @v");
    };
    const std::string instanceKey = "Software\\Microsoft\\MSSQLServer\\MSSQLServer";
    EXPECT_EQ(read(instanceKey, "BackupDirectory"), (Rows{{kInstanceBackup}}));
    EXPECT_EQ(read(instanceKey, "DefaultData"), (Rows{{kInstanceData}}));
    EXPECT_EQ(read("SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer", "DefaultLog"),
              (Rows{{kInstanceData}}));
    EXPECT_EQ(read(instanceKey, "NoSuchValue"), (Rows{{std::nullopt}}));
    EXPECT_EQ(read("Software\\Microsoft\\Other", "BackupDirectory"), (Rows{{std::nullopt}}));
}

TEST_F(WindowsPathsTest, ARestartFindsMasterAndTheDatabasesAgain) {
    OdbcTestClient(server->odbcConnectionString()).exec("create database kept");
    server->kill();
    server->restart();
    EXPECT_EQ(connect().scalar("select physical_name from sys.master_files "
                               "where database_id = db_id('kept') and file_id = 1"),
              kInstanceData + "\\kept.mdf");
}

// On Linux a drive letter other than C: names no folder; C:\ is the root.
TEST(LinuxDriveLettersTest, ADriveLetterIsAPathNotFoundAndCIsTheRoot) {
    StandinProcess server;
    OdbcTestClient client(server.odbcConnectionString());
    const OdbcBatch batch = client.run("backup database master to disk = N'D:\\bak\\x.db'");
    EXPECT_EQ(batch.nativeErrors(), (std::vector<int>{3201, 3013}));
    EXPECT_EQ(messageOf(batch, 3201), "Cannot open backup device 'D:\\bak\\x.db'. Operating "
                                      "system error " +
                                          kPathNotFound + ".");
    std::string windowsForm = "C:" + server.dataDir().string();
    std::replace(windowsForm.begin(), windowsForm.end(), '/', '\\');
    EXPECT_EQ(client.query("exec xp_fileexist N'" + windowsForm + "\\master.mdf'"),
              (Rows{{"1", "0", "1"}}));
    EXPECT_EQ(client.query("select file_exists, file_is_a_directory, parent_directory_exists "
                           "from sys.dm_os_file_exists(N'" +
                           server.dataDir().string() + "/backup')"),
              (Rows{{"0", "1", "1"}}));
    EXPECT_EQ(
        client.query("declare @v nvarchar(512); exec xp_instance_regread "
                     "N'HKEY_LOCAL_MACHINE', N'Software\\Microsoft\\MSSQLServer\\MSSQLServer',"
                     " N'BackupDirectory', @v OUTPUT; select @v"),
        (Rows{{windowsForm + "\\backup"}}));
}

} // namespace
