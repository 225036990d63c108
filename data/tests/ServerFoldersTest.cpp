// The server's machine and folders as the stand-in reports them, read over a connection
// of their own.
#include "ServerFolders.h"

#include "StandinFixture.h"

#include <QSysInfo>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

QString text(const fs::path& path) {
    return QString::fromStdString(path.string());
}

QStringList names(const FolderListing& listing) {
    QStringList names;
    for (const FolderEntry& entry : listing.entries)
        names << entry.name + (entry.isFolder ? QStringLiteral("/") : QString());
    return names;
}

class ServerFoldersTest : public StandinFixture {
protected:
    ServerFolders server{connectionText(*server_)};
};

TEST_F(ServerFoldersTest, TellsTheMachineItRunsOn) {
    const ServerMachine& machine = server.machine();
    EXPECT_EQ(machine.name, QSysInfo::machineHostName());
    EXPECT_TRUE(isThisMachine(machine.name, QSysInfo::machineHostName()));
    EXPECT_EQ(machine.style, PathStyle::Posix);
    EXPECT_EQ(machine.majorVersion, 15);
    EXPECT_EQ(machine.backupFolder, text(server_->dataDir() / "backup"));
    EXPECT_TRUE(fs::is_directory(server_->dataDir() / "backup"));
    EXPECT_EQ(server.drives(), QStringList{"/"});
}

TEST_F(ServerFoldersTest, ListsOneFolderFoldersFirstEachByName) {
    const fs::path folder = server_->dataDir() / "listed";
    fs::create_directories(folder / "b" / "deeper");
    fs::create_directories(folder / "A");
    for (const char* name : {"z.bak", "c'd ].bak", "备份 1.bak"})
        std::ofstream(folder / fs::u8path(name)) << "x";

    const FolderListing listing = server.list(text(folder) + "/");
    EXPECT_TRUE(listing.failure.isEmpty()) << listing.failure.toStdString();
    EXPECT_EQ(names(listing), QStringList({"A/", "b/", "c'd ].bak", "z.bak", "备份 1.bak"}));
}

TEST_F(ServerFoldersTest, AFolderItCannotReadIsEmptyWithTheServersReason) {
    const FolderListing listing = server.list(text(server_->dataDir() / "no such folder"));
    EXPECT_TRUE(listing.entries.isEmpty());
    EXPECT_TRUE(listing.failure.contains("no such folder")) << listing.failure.toStdString();
}

TEST_F(ServerFoldersTest, ListingLeavesTheOperationsConnectionAsItWas) {
    connect();
    UseDatabase("msdb");
    OpenQuery("select name from sys.databases where database_id <= 2 order by database_id");
    DM->Query1.First();

    server.drives();
    server.list(text(server_->dataDir()));

    ASSERT_EQ(DM->Query1.RecordCount(), 2);
    EXPECT_EQ(DM->Query1.Fields(0).AsString(), "master");
    DM->Query1.Next();
    EXPECT_EQ(DM->Query1.Fields(0).AsString(), "tempdb");
    EXPECT_EQ(serverDatabase(), "msdb");
}

} // namespace
