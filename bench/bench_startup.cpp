// Start-up time of the tool, measured two ways.
//  In-process: from main() to the main window's first paint, split into the application
//  object, the window's construction, and show to first paint; then the same window again
//  with fonts and style warm (median of many).
//  Whole process: from spawning DbTool to the X server mapping its main window, which is
//  what the user sees as "the window is there". Needs an X display; without one, run the
//  benchmark as `xvfb-run -a bench_startup`.
#include "ApplicationSetup.h"
#include "main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class FirstPaint : public QObject {
public:
    bool seen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        seen = seen || event->type() == QEvent::Paint;
        return QObject::eventFilter(watched, event);
    }
};

// Shows the window and returns once it has painted itself the first time.
void showAndWaitForFirstPaint(TFrm_main& window) {
    FirstPaint paint;
    window.installEventFilter(&paint);
    window.show();
    QElapsedTimer limit;
    limit.start();
    while (!paint.seen && limit.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    window.removeEventFilter(&paint);
    if (!paint.seen) {
        std::fprintf(stderr, "the window never painted\n");
        std::exit(1);
    }
}

void measureInProcess(int& argc, char** argv, Clock::time_point mainEntered) {
    QApplication application(argc, argv);
    useStyleWithColourableButtonText();
    useChineseForQtTexts();
    useSongFace(songFaceFolders());
    const double applicationReady = millisecondsSince(mainEntered);

    auto constructed = Clock::now();
    auto window = std::make_unique<TFrm_main>();
    const double construction = millisecondsSince(constructed);
    auto shown = Clock::now();
    showAndWaitForFirstPaint(*window);
    const double showToPaint = millisecondsSince(shown);
    window.reset();

    std::vector<double> warm;
    for (int run = 0; run < 30; ++run) {
        auto start = Clock::now();
        TFrm_main again;
        showAndWaitForFirstPaint(again);
        warm.push_back(millisecondsSince(start));
    }

    std::printf("in-process (%s platform)\n", qPrintable(QGuiApplication::platformName()));
    std::printf("  main() to application object ready   %8.1f ms\n", applicationReady);
    std::printf("  main window constructed               %8.1f ms\n", construction);
    std::printf("  show to first paint                   %8.1f ms\n", showToPaint);
    std::printf("  main() to first paint, cold           %8.1f ms\n",
                applicationReady + construction + showToPaint);
    std::printf("  construct, show, first paint, warm    %8.1f ms (median of %zu)\n", median(warm),
                warm.size());
}

// Spawns the tool and waits for the X server to map a new top-level window.
double spawnToWindowMapped(xcb_connection_t* x) {
    char* const arguments[] = {const_cast<char*>(DBTOOL_PATH), nullptr};
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, DBTOOL_PATH, nullptr, nullptr, arguments, environ) != 0) {
        std::perror("posix_spawn " DBTOOL_PATH);
        std::exit(1);
    }
    double mapped = -1;
    while (mapped < 0) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_wait_for_event(x),
                                                                         &std::free);
        if (!event) {
            std::fprintf(stderr, "lost the X connection\n");
            std::exit(1);
        }
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            mapped = millisecondsSince(start);
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return mapped;
}

void measureWholeProcess() {
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::printf("whole process: skipped, no X display (run under xvfb-run -a)\n");
        xcb_disconnect(x);
        return;
    }
    // Every window mapped at the top level is reported, the tool's included.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &events);
    xcb_flush(x);

    std::vector<double> runs;
    for (int run = 0; run < 10; ++run) {
        runs.push_back(spawnToWindowMapped(x));
    }
    std::printf("whole process (xcb platform, %s)\n", DBTOOL_PATH);
    std::printf("  spawn to main window mapped           %8.1f ms (median of %zu; min %.1f, max "
                "%.1f)\n",
                median(runs), runs.size(), *std::min_element(runs.begin(), runs.end()),
                *std::max_element(runs.begin(), runs.end()));
    xcb_disconnect(x);
}

} // namespace

int main(int argc, char* argv[]) {
    const auto mainEntered = Clock::now();
    const bool haveDisplay = std::getenv("DISPLAY") != nullptr;
    setenv("QT_QPA_PLATFORM", haveDisplay ? "xcb" : "offscreen", 1);
    measureInProcess(argc, argv, mainEntered);
    if (haveDisplay) {
        measureWholeProcess();
    } else {
        std::printf("whole process: skipped, no X display (run under xvfb-run -a)\n");
    }
    return 0;
}
