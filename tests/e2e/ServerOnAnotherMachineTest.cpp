// The real window against a server on another machine: a stand-in in UTS and mount
// namespaces of its own, with a host name of its own and a folder whose contents only it
// sees. It is reached on 127.0.0.1 all the same, as a server through a tunnel is. Back up,
// verify, restore and attach take the server's paths, picked from its listing or typed, on
// each kind of server shops run: Windows with its drive and Program Files folders, old
// releases, Express, the Chinese collation with the product's texts in varchar, and Linux.
#include "OdbcTestClient.h"
#include "RealWindowFixture.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace {

using testsupport::OdbcTestClient;
using testsupport::StandinProcess;
namespace fs = std::filesystem;

fs::path makeTempDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    return pattern;
}

// A server a shop runs: the stand-in's options, and where it keeps its databases and backups,
// as its own clients see them.
struct ShopServer {
    const char* name;
    std::vector<std::string> options;
    // Full Windows paths; on Linux the data folder is the stand-in's, dataFolder is empty and
    // backupFolder is the folder in it ("backup"), or empty for the data folder itself, where
    // releases before 2019 keep their backups.
    std::string dataFolder;
    std::string backupFolder;
};

std::string windowsFolder(const std::string& instanceId, const std::string& leaf) {
    return "C:\\Program Files\\Microsoft SQL Server\\" + instanceId + ".MSSQLSERVER\\MSSQL\\" +
           leaf;
}

ShopServer windows(const char* name, const std::string& release, const std::string& instanceId,
                   std::vector<std::string> more) {
    std::vector<std::string> options = {"--platform", "windows", "--version", release};
    options.insert(options.end(), more.begin(), more.end());
    return {name, options, windowsFolder(instanceId, "DATA"), windowsFolder(instanceId, "Backup")};
}

const ShopServer kShopServers[] = {
    {"Linux2019Developer", {}, "", "backup"},
    windows("Windows2008R2ExpressChinese", "2008R2", "MSSQL10_50",
            {"--edition", "express", "--collation", "Chinese_PRC_CI_AS"}),
    windows("Windows2014ExpressChinese", "2014", "MSSQL12",
            {"--edition", "express", "--collation", "Chinese_PRC_CI_AS"}),
    windows("Windows2022Standard", "2022", "MSSQL16", {"--edition", "standard"}),
    {"Linux2017Express", {"--version", "2017", "--edition", "express"}, "", ""},
};

class ServerOnAnotherMachineTest : public RealWindowFixture,
                                   public testing::WithParamInterface<ShopServer> {
protected:
    // The folder exists on this side too, and stays empty: in the server's namespace a
    // file system of its own is mounted on it, with the server's data folder inside.
    std::unique_ptr<StandinProcess> startServer() override {
        serverOnly_ = makeTempDir("server-only");
        const std::vector<std::string> anotherMachine = {
            "/usr/bin/unshare",
            "--uts",
            "--mount",
            "--propagation",
            "private",
            "/bin/sh",
            "-c",
            R"(hostname "$1" && mount -t tmpfs server-only "$2" && mkdir "$2/data" && shift 2 && exec "$@")",
            "sh",
            "shop-server",
            serverOnly_.string()};
        return std::make_unique<StandinProcess>(serverOnly_ / "data", std::string(),
                                                GetParam().options, anotherMachine);
    }

    void SetUp() override {
        RealWindowFixture::SetUp();
        // The tool starts in a folder of its own, so that a file it wrote would show.
        toolFolder_ = makeTempDir("tool-folder");
        previousFolder_ = fs::current_path();
        fs::current_path(toolFolder_);
    }

    void TearDown() override {
        tool_.reset();
        fs::current_path(previousFolder_);
        server_.reset();
        std::error_code ignored;
        fs::remove_all(toolFolder_, ignored);
        fs::remove_all(serverOnly_, ignored);
    }

    // The server's own view of a folder's files, through the listing every release has.
    std::vector<std::string> serverFiles(const std::string& folder) {
        OdbcTestClient client(server_->odbcConnectionString());
        std::vector<std::string> names;
        for (const auto& row : client.query("exec master.dbo.xp_dirtree N'" + folder + "', 1, 1"))
            if (row[2].value_or("") == "1")
                names.push_back(row[0].value_or(""));
        return names;
    }

    // The folder's path and a name in it, in the server's style.
    static std::string inFolder(const std::string& folder, const std::string& name) {
        return folder + (folder.starts_with("C:") ? "\\" : "/") + name;
    }

    // What step 2 shows of the chosen database: the edition box, copied as a user can.
    std::string shownEdition(const std::string& main) {
        focus(main);
        clickAt(main, {221, 186});
        runCommand("printf sentinel | xclip -selection clipboard >/dev/null 2>&1");
        key("ctrl+a ctrl+c");
        return runCommand("xclip -o -selection clipboard");
    }

    long goodsCount() {
        OdbcTestClient client(server_->odbcConnectionString("tvx_pro"));
        return std::stol(client.scalar("select count(*) from e2e_goods"));
    }

    // Picks from the next file dialog's listing as a user does with the keyboard: into
    // the list, the name's first letters, further entries with Shift+Down, then Enter.
    void pickFromListing(const std::string& title, const std::string& firstLetters,
                         int further = 0) {
        const std::string dialog = waitForNewWindow(title);
        ASSERT_FALSE(dialog.empty()) << "no file dialog " << title;
        focus(dialog);
        key("shift+Tab"); // from the name box back to the list
        type(firstLetters);
        for (int i = 0; i < further; ++i)
            key("shift+Down");
        key("Return");
        waitUntilGone(dialog, title);
    }

    fs::path serverOnly_;
    fs::path toolFolder_;
    fs::path previousFolder_;
};

TEST_P(ServerOnAnotherMachineTest, BackUpVerifyRestoreAndAttachWithTheServersPaths) {
    const bool linuxFolders = GetParam().dataFolder.empty();
    const std::string data = linuxFolders ? (serverOnly_ / "data").string() : GetParam().dataFolder;
    const std::string backups = !linuxFolders ? GetParam().backupFolder
                                : GetParam().backupFolder.empty()
                                    ? data
                                    : data + "/" + GetParam().backupFolder;
    ASSERT_TRUE(fs::is_empty(serverOnly_)) << "the server's folder shows on this side";

    OdbcTestClient admin(server_->odbcConnectionString("tvx_pro"));
    admin.exec("create table e2e_goods (id int)");
    admin.exec("insert into e2e_goods values (1), (2), (3), (4)");
    // Files that lie only on the server's machine, for the attach.
    OdbcTestClient master(server_->odbcConnectionString());
    master.exec("create database shop_files");
    master.exec("exec sp_detach_db 'shop_files'");

    const std::string main = startTool();
    ASSERT_FALSE(main.empty()) << "the main window did not appear";
    ASSERT_NO_FATAL_FAILURE(configure(main));
    ASSERT_NO_FATAL_FAILURE(choose(main, "tvx_pro"));
    // Under the Chinese collation the product keeps its settings in varchar, GBK on the wire.
    EXPECT_EQ(shownEdition(main), "Torvex7专业版");

    // The save dialog opens in the server's default backup folder; a name typed there is
    // joined with it in the server's style.
    clickAt(main, backupButton);
    ASSERT_NO_FATAL_FAILURE(typeIntoFileDialog("另存为", "books"));
    ASSERT_NO_FATAL_FAILURE(answerBox(boxTitle, "Return")); // the integrity check's verdict
    ASSERT_NO_FATAL_FAILURE(answerBox(boxTitle, "Return")); // the backup's
    std::vector<std::string> written = serverFiles(backups);
    std::erase_if(written, [](const std::string& name) { return !name.starts_with("books_"); });
    ASSERT_EQ(written.size(), 1u);
    const std::string backupFile = inFolder(backups, written[0]);

    // The verification picks the file from the listing, which only the server can give.
    clickAt(main, verifyButton);
    ASSERT_NO_FATAL_FAILURE(pickFromListing("另存为", "books_"));
    const std::string verdict = waitForNewWindow(boxTitle);
    ASSERT_FALSE(verdict.empty());
    EXPECT_EQ(readBox(verdict), "备份文件: " + backupFile + "检测通过！");
    key("Return");
    waitUntilGone(verdict, boxTitle);

    // The restore takes the full path as typed.
    admin.exec("delete from e2e_goods where id > 1");
    ASSERT_NO_FATAL_FAILURE(reloadList(main));
    ASSERT_NO_FATAL_FAILURE(choose(main, "tvx_pro"));
    clickAt(main, restoreButton);
    ASSERT_NO_FATAL_FAILURE(typeIntoFileDialog("打开", backupFile));
    ASSERT_NO_FATAL_FAILURE(answerBox(boxTitle, "alt+y")); // the confirmation
    ASSERT_NO_FATAL_FAILURE(answerBox(boxTitle, "Return"));
    EXPECT_EQ(goodsCount(), 4);

    // The attach opens the server's data folder typed as a folder, then picks both files.
    clickAt(main, attachButton);
    {
        const std::string dialog = waitForNewWindow("打开");
        ASSERT_FALSE(dialog.empty());
        met_.erase(dialog); // picked from below, in the same showing
        focus(dialog);
        type(data);
        key("Return");
    }
    ASSERT_NO_FATAL_FAILURE(pickFromListing("打开", "shop_files", 1));
    {
        const std::string input = waitForNewWindow("请输入附加后的数据库名称");
        ASSERT_FALSE(input.empty());
        focus(input);
        type("shop_copy");
        key("Return");
        waitUntilGone(input, "请输入附加后的数据库名称");
    }
    ASSERT_NO_FATAL_FAILURE(answerBox(boxTitle, "Return"));
    const auto files = master.query("select filename from shop_copy..sysfiles order by fileid");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0][0].value_or(""), inFolder(data, "shop_files.mdf"));
    EXPECT_EQ(files[1][0].value_or(""), inFolder(data, "shop_files_log.ldf"));

    // Nothing of it reached this machine's side.
    EXPECT_TRUE(fs::is_empty(serverOnly_));
    EXPECT_TRUE(fs::is_empty(toolFolder_));
    EXPECT_TRUE(tool_->running());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ServerOnAnotherMachineTest, testing::ValuesIn(kShopServers),
                         [](const testing::TestParamInfo<ShopServer>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
