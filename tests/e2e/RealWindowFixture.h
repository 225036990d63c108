#pragma once

#include "ChildProcess.h"
#include "StandinProcess.h"
#include "VirtualDisplay.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>

// The real tool on a virtual X server, driven with real input events (XTEST, through
// xdotool) as a person would, against a stand-in loaded with the demo product data.
class RealWindowFixture : public ::testing::Test {
protected:
    static inline const std::string mainTitle = "Torvex软件----数据库备份/恢复工具";
    static inline const std::string dialogTitle = "数据库连接参数设置";
    // The message boxes carry the program file's name as their title.
    static inline const std::string boxTitle = "Dbtool";

    // Positions in the windows' client areas, from their layouts (no window manager, so
    // no frames): a control's centre, its parents' positions added.
    struct Point {
        int x, y;
    };
    static constexpr Point configButton{189, 73};
    static constexpr Point databaseList{189, 148};
    static constexpr Point backupButton{76, 289};
    static constexpr Point restoreButton{76, 324};
    static constexpr Point attachButton{166, 324};
    static constexpr Point verifyButton{286, 324};
    static constexpr Point serverBox{240, 26};
    static constexpr Point sqlServerLogin{42, 120};
    static constexpr Point userBox{220, 148};
    static constexpr Point passwordBox{220, 174};

    void SetUp() override;
    // The stand-in the tool talks to; by default one on this machine.
    virtual std::unique_ptr<testsupport::StandinProcess> startServer();

    // Starts the tool and waits for its main window; "" when it did not come. A tool that
    // ends before it shows a window gets one more start, on a virtual display started anew:
    // on a busy machine a tool was seen unable to reach a display Xvfb had just reported
    // ready. A tool that fails twice, or runs and shows nothing, still fails the test.
    std::string startTool();

    std::string xdo(const std::string& arguments, const std::string& input = {});
    std::set<std::string> visibleWindows(const std::string& title);
    // Waits for a visible window with this title that was not met before; "" after 60 s, as
    // a loaded machine may take that long to start an instrumented program, or as soon as
    // stillHoping says there is no point.
    std::string waitForNewWindow(
        const std::string& title, const std::function<bool()>& stillHoping = [] { return true; });
    void waitUntilGone(const std::string& id, const std::string& title);
    void clickAt(const std::string& window, Point at);
    // Without a window manager nothing gives a new window the keyboard; a person's click
    // on it would.
    void focus(const std::string& window);
    // Typed from standard input, so that no secret shows in a command line.
    void type(const std::string& text);
    void key(const std::string& keys);
    void retypeAt(const std::string& window, Point at, const std::string& text);
    // Answers the next box of the given title with the keys, and waits until it is gone.
    void answerBox(const std::string& title, const std::string& keys);
    // The text of the next message box, copied from its label as a user can; the box stays.
    std::string readBox(const std::string& box);
    // Types a path into the next file dialog of that title and confirms it with Enter.
    void typeIntoFileDialog(const std::string& title, const std::string& path);
    // Step 1: opens the connection dialog, runs the steps in it, waits until it is gone.
    void inConnectionDialog(const std::string& main,
                            const std::function<void(const std::string&)>& steps);
    void configure(const std::string& main);
    // Step 1 again with the connection kept: the dialog closed with Esc.
    void reloadList(const std::string& main);
    // The list drops down on a click; typing a name picks it, Enter takes it.
    void choose(const std::string& main, const std::string& database);
    // The tool's visible windows, its list's drop-down included.
    std::size_t programWindows();

    std::unique_ptr<testsupport::StandinProcess> server_;
    std::unique_ptr<VirtualDisplay> display_ = std::make_unique<VirtualDisplay>();
    std::unique_ptr<ChildProcess> tool_;
    std::set<std::string> met_;
};
