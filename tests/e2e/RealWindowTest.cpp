// The real tool on a virtual X server, driven with real input events (XTEST, through
// xdotool) as a person would: step 1 with a SQL Server login, step 2, a backup to a typed
// path and a restore from it, checked on the server's side.
#include "ChildProcess.h"
#include "OdbcTestClient.h"
#include "ProductDemoData.h"
#include "StandinProcess.h"
#include "VirtualDisplay.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::OdbcTestClient;
using testsupport::StandinProcess;
namespace fs = std::filesystem;

const std::string mainTitle = "Torvex软件----数据库备份/恢复工具";
const std::string dialogTitle = "数据库连接参数设置";
// The message boxes carry the program file's name as their title.
const std::string boxTitle = "Dbtool";

// Positions in the windows' client areas, from their layouts (no window manager, so no
// frames): a control's centre, its parents' positions added.
struct Point {
    int x, y;
};
const Point configButton{189, 73};
const Point databaseList{189, 148};
const Point backupButton{76, 289};
const Point restoreButton{76, 324};
const Point serverBox{240, 26};
const Point sqlServerLogin{42, 120};
const Point userBox{220, 148};
const Point passwordBox{220, 174};

class RealWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::loadProductDemoData(server_);
        setenv("DISPLAY", display_.name().c_str(), 1);
    }

    std::string xdo(const std::string& arguments, const std::string& input = {}) {
        return runCommand("xdotool " + arguments, input);
    }

    std::set<std::string> visibleWindows(const std::string& title) {
        std::set<std::string> ids;
        std::string listed;
        try {
            listed = xdo("search --onlyvisible --name '^" + title + "$'");
        } catch (const std::runtime_error&) {
            return ids; // none: xdotool reports that as a failure
        }
        std::istringstream lines(listed);
        for (std::string id; std::getline(lines, id);)
            ids.insert(id);
        return ids;
    }

    // Waits for a visible window with this title that was not met before; "" after 30 s.
    std::string waitForNewWindow(const std::string& title) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& id : visibleWindows(title))
                if (met_.insert(id).second)
                    return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return {};
    }

    void waitUntilGone(const std::string& id, const std::string& title) {
        for (int i = 0; i < 150 && visibleWindows(title).contains(id); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    void clickAt(const std::string& window, Point at) {
        xdo("mousemove --window " + window + " " + std::to_string(at.x) + " " +
            std::to_string(at.y) + " click 1");
    }

    // Without a window manager nothing gives a new window the keyboard; a person's click
    // on it would.
    void focus(const std::string& window) { xdo("windowfocus --sync " + window); }

    // Typed from standard input, so that no secret shows in a command line.
    void type(const std::string& text) { xdo("type --delay 20 --file -", text); }
    void key(const std::string& keys) { xdo("key --delay 60 " + keys); }
    void retypeAt(const std::string& window, Point at, const std::string& text) {
        clickAt(window, at);
        key("ctrl+a");
        type(text);
    }

    // Answers the next box of the given title with the keys, and waits until it is gone.
    void answerBox(const std::string& title, const std::string& keys) {
        const std::string box = waitForNewWindow(title);
        ASSERT_FALSE(box.empty()) << "no box " << title;
        focus(box);
        key(keys);
        waitUntilGone(box, title);
    }

    void typeIntoFileDialog(const std::string& title, const std::string& path) {
        const std::string dialog = waitForNewWindow(title);
        ASSERT_FALSE(dialog.empty()) << "no file dialog " << title;
        focus(dialog);
        type(path); // the name box has the focus when the dialog opens
        key("Return");
        waitUntilGone(dialog, title);
    }

    // Step 1: opens the connection dialog, runs the steps in it, waits until it is gone.
    void inConnectionDialog(const std::string& main,
                            const std::function<void(const std::string&)>& steps) {
        clickAt(main, configButton);
        const std::string dialog = waitForNewWindow(dialogTitle);
        ASSERT_FALSE(dialog.empty());
        focus(dialog);
        steps(dialog);
        waitUntilGone(dialog, dialogTitle);
    }

    void configure(const std::string& main) {
        inConnectionDialog(main, [this](const std::string& dialog) {
            retypeAt(dialog, serverBox, server_.dataSource());
            clickAt(dialog, sqlServerLogin);
            retypeAt(dialog, userBox, "sa");
            retypeAt(dialog, passwordBox, server_.saPassword());
            key("Return");
            answerBox("提示", "Return");
        });
    }

    // Step 1 again with the connection kept: the dialog closed with Esc.
    void reloadList(const std::string& main) {
        inConnectionDialog(main, [this](const std::string&) { key("Escape"); });
    }

    // The list drops down on a click; typing a name picks it, Enter takes it.
    void choose(const std::string& main, const std::string& database) {
        focus(main);
        const std::size_t windowsBefore = programWindows();
        clickAt(main, databaseList);
        for (int i = 0; i < 100 && programWindows() == windowsBefore; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_GT(programWindows(), windowsBefore) << "the list did not drop down";
        type(database);
        key("Return");
    }

    // The tool's visible windows, its list's drop-down included.
    std::size_t programWindows() {
        try {
            const std::string listed =
                xdo("search --onlyvisible --pid " + std::to_string(tool_->pid()));
            return std::size_t(std::count(listed.begin(), listed.end(), '\n') + 1);
        } catch (const std::runtime_error&) {
            return 0;
        }
    }

    long goodsCount() {
        OdbcTestClient client(server_.odbcConnectionString("tvx_pro"));
        return std::stol(client.scalar("select count(*) from e2e_goods"));
    }

    StandinProcess server_;
    VirtualDisplay display_;
    std::unique_ptr<ChildProcess> tool_;
    std::set<std::string> met_;
};

TEST_F(RealWindowTest, BackUpToATypedPathAndRestoreFromIt) {
    OdbcTestClient admin(server_.odbcConnectionString("tvx_pro"));
    admin.exec("create table e2e_goods (id int, name nvarchar(20))");
    for (int i = 0; i < 100; i += 10) {
        std::string values;
        for (int j = i; j < i + 10; ++j)
            values +=
                (j == i ? "(" : ",(") + std::to_string(j) + ", N'货品" + std::to_string(j) + "')";
        admin.exec("insert into e2e_goods values " + values);
    }
    // xdotool types characters outside the keyboard map by remapping a key for each, which
    // the X server and Qt do not always follow at typing speed: the path stays ASCII here
    // (the window's own tests cover Chinese paths).
    const fs::path folder = server_.dataDir() / "daily backups";
    fs::create_directories(folder);

    tool_ = std::make_unique<ChildProcess>(std::vector<std::string>{DBTOOL_BINARY},
                                           std::vector<std::string>{"DISPLAY=" + display_.name(),
                                                                    "QT_QPA_PLATFORM=xcb",
                                                                    "ASAN_OPTIONS=detect_leaks=0"});
    const std::string main = waitForNewWindow(mainTitle);
    ASSERT_FALSE(main.empty()) << "the main window did not appear";

    ASSERT_NO_FATAL_FAILURE(configure(main));
    ASSERT_NO_FATAL_FAILURE(choose(main, "tvx_pro"));
    clickAt(main, backupButton);
    ASSERT_NO_FATAL_FAILURE(typeIntoFileDialog("另存为", (folder / "books").string()));
    ASSERT_NO_FATAL_FAILURE(answerBox(boxTitle, "Return")); // the integrity check's verdict
    ASSERT_NO_FATAL_FAILURE(answerBox(boxTitle, "Return")); // the backup's
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(folder))
        written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].filename().string().starts_with("books_"));

    admin.exec("delete from e2e_goods where id >= 40");
    ASSERT_EQ(goodsCount(), 40);

    ASSERT_NO_FATAL_FAILURE(reloadList(main));
    ASSERT_NO_FATAL_FAILURE(choose(main, "tvx_pro"));
    clickAt(main, restoreButton);
    ASSERT_NO_FATAL_FAILURE(typeIntoFileDialog("打开", written[0].string()));
    ASSERT_NO_FATAL_FAILURE(answerBox(boxTitle, "alt+y")); // the confirmation
    ASSERT_NO_FATAL_FAILURE(answerBox(boxTitle, "Return"));

    EXPECT_EQ(goodsCount(), 100);
    EXPECT_TRUE(tool_->running());
}

} // namespace
