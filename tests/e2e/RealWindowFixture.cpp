#include "RealWindowFixture.h"

#include "ProductDemoData.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

using testsupport::StandinProcess;

void RealWindowFixture::SetUp() {
    server_ = startServer();
    testsupport::loadProductDemoData(*server_);
    setenv("DISPLAY", display_->name().c_str(), 1);
}

std::unique_ptr<StandinProcess> RealWindowFixture::startServer() {
    return std::make_unique<StandinProcess>();
}

std::string RealWindowFixture::startTool() {
    for (int attempt = 1;; ++attempt) {
        tool_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{DBTOOL_BINARY},
            std::vector<std::string>{"DISPLAY=" + display_->name(), "QT_QPA_PLATFORM=xcb",
                                     "ASAN_OPTIONS=detect_leaks=0"});
        const std::string main = waitForNewWindow(mainTitle, [this] { return tool_->running(); });
        if (!main.empty() || tool_->running() || attempt == 2)
            return main;
        display_ = std::make_unique<VirtualDisplay>();
        setenv("DISPLAY", display_->name().c_str(), 1);
    }
}

std::string RealWindowFixture::xdo(const std::string& arguments, const std::string& input) {
    return runCommand("xdotool " + arguments, input);
}

std::set<std::string> RealWindowFixture::visibleWindows(const std::string& title) {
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

std::string RealWindowFixture::waitForNewWindow(const std::string& title,
                                                const std::function<bool()>& stillHoping) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& id : visibleWindows(title))
            if (met_.insert(id).second)
                return id;
        if (!stillHoping())
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
}

void RealWindowFixture::waitUntilGone(const std::string& id, const std::string& title) {
    for (int i = 0; i < 150 && visibleWindows(title).contains(id); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void RealWindowFixture::clickAt(const std::string& window, Point at) {
    xdo("mousemove --window " + window + " " + std::to_string(at.x) + " " + std::to_string(at.y) +
        " click 1");
}

void RealWindowFixture::focus(const std::string& window) {
    xdo("windowfocus --sync " + window);
}

void RealWindowFixture::type(const std::string& text) {
    xdo("type --delay 20 --file -", text);
}

void RealWindowFixture::key(const std::string& keys) {
    xdo("key --delay 60 " + keys);
}

void RealWindowFixture::retypeAt(const std::string& window, Point at, const std::string& text) {
    clickAt(window, at);
    key("ctrl+a");
    type(text);
}

void RealWindowFixture::answerBox(const std::string& title, const std::string& keys) {
    const std::string box = waitForNewWindow(title);
    ASSERT_FALSE(box.empty()) << "no box " << title;
    focus(box);
    key(keys);
    waitUntilGone(box, title);
}

std::string RealWindowFixture::readBox(const std::string& box) {
    // The box's text label lies right of its icon, from the top margin down; in the Fusion
    // style it can be selected and copied.
    focus(box);
    clickAt(box, {90, 22});
    // xclip stays behind to serve the selection: its output must not hold the pipe open.
    runCommand("printf sentinel | xclip -selection clipboard >/dev/null 2>&1");
    key("ctrl+a ctrl+c");
    return runCommand("xclip -o -selection clipboard");
}

void RealWindowFixture::typeIntoFileDialog(const std::string& title, const std::string& path) {
    const std::string dialog = waitForNewWindow(title);
    ASSERT_FALSE(dialog.empty()) << "no file dialog " << title;
    focus(dialog);
    type(path); // the name box has the focus when the dialog opens
    key("Return");
    waitUntilGone(dialog, title);
}

void RealWindowFixture::inConnectionDialog(const std::string& main,
                                           const std::function<void(const std::string&)>& steps) {
    clickAt(main, configButton);
    const std::string dialog = waitForNewWindow(dialogTitle);
    ASSERT_FALSE(dialog.empty());
    focus(dialog);
    steps(dialog);
    waitUntilGone(dialog, dialogTitle);
}

void RealWindowFixture::configure(const std::string& main) {
    inConnectionDialog(main, [this](const std::string& dialog) {
        retypeAt(dialog, serverBox, server_->dataSource());
        clickAt(dialog, sqlServerLogin);
        retypeAt(dialog, userBox, "sa");
        retypeAt(dialog, passwordBox, server_->saPassword());
        key("Return");
        answerBox("提示", "Return");
    });
}

void RealWindowFixture::reloadList(const std::string& main) {
    inConnectionDialog(main, [this](const std::string&) { key("Escape"); });
}

void RealWindowFixture::choose(const std::string& main, const std::string& database) {
    focus(main);
    const std::size_t windowsBefore = programWindows();
    clickAt(main, databaseList);
    for (int i = 0; i < 100 && programWindows() == windowsBefore; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GT(programWindows(), windowsBefore) << "the list did not drop down";
    type(database);
    key("Return");
}

std::size_t RealWindowFixture::programWindows() {
    try {
        const std::string listed =
            xdo("search --onlyvisible --pid " + std::to_string(tool_->pid()));
        return std::size_t(std::count(listed.begin(), listed.end(), '\n') + 1);
    } catch (const std::runtime_error&) {
        return 0;
    }
}
