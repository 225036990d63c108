#include "TerminalProgress.h"

#include "Data.h"
#include "RequestProgress.h"
#include "ServerWait.h"

#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;

bool& terminalProgressOn() {
    static bool on = false;
    return on;
}

QString bar(const QString& label, std::chrono::milliseconds elapsed,
            const std::optional<RequestFigures>& figures) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    const QString time =
        QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (!figures || figures->percentComplete <= 0)
        return label + QStringLiteral("  ") + time;
    constexpr int width = 30;
    const int filled = int(figures->percentComplete * width / 100);
    return label + QStringLiteral(" [") + QString(filled, u'#') + QString(width - filled, u' ') +
           QStringLiteral("] %1%  ").arg(int(figures->percentComplete), 3) + time;
}

void draw(const QString& line) {
    std::fprintf(stdout, "\r\033[K%s", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// The wait is the data layer's only while the statement runs.
class InstalledWait {
public:
    explicit InstalledWait(ServerWait wait) { setServerWait(std::move(wait)); }
    ~InstalledWait() { setServerWait({}); }
    InstalledWait(const InstalledWait&) = delete;
    InstalledWait& operator=(const InstalledWait&) = delete;
};

} // namespace

void showTerminalProgress(bool on) {
    terminalProgressOn() = on;
}

void withTerminalProgress(const QString& label, const std::function<void()>& statement) {
    if (!terminalProgressOn()) {
        statement();
        return;
    }
    const std::optional<int> session = sessionToWatch(DM->conn1);
    const InstalledWait wait([&](const ServerCall& call) {
        std::future<void> done = std::async(std::launch::async, call);
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<RequestProgress> progress;
        while (done.wait_for(RequestProgress::interval) != std::future_status::ready) {
            if (!progress && session && clock.elapsed() >= 1000)
                progress =
                    std::make_unique<RequestProgress>(DM->conn1.ConnectionString(), *session);
            if (clock.elapsed() >= 1000)
                draw(bar(label, std::chrono::milliseconds(clock.elapsed()),
                         progress ? progress->latest() : std::nullopt));
        }
        if (clock.elapsed() >= 1000)
            draw({});
        done.get();
    });
    statement();
}
