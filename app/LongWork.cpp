#include "LongWork.h"

#include "Data.h"
#include "ProgressWindow.h"
#include "RequestProgress.h"
#include "ServerCallThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Work that ends sooner shows nothing new.
constexpr auto appearAfter = 1000ms;
// How often the window shows the latest figures.
constexpr auto refreshEvery = 500ms;

QString workText(LongWork work, const QString& subject) {
    switch (work) {
    case LongWork::Check:
        return QStringLiteral("正在检测数据库: ") + subject;
    case LongWork::Backup:
        return QStringLiteral("正在备份数据库: ") + subject;
    case LongWork::Verification:
        return QStringLiteral("正在检测备份文件: ") + subject;
    case LongWork::Restore:
        return QStringLiteral("正在恢复数据库: ") + subject;
    }
    return subject;
}

// A backup or a restore stopped halfway would leave a partial file or an unusable
// database; a check or a verification changes nothing.
bool stoppable(LongWork work) {
    return work == LongWork::Check || work == LongWork::Verification;
}

// The progress window and its second connection, from the start of the statement to its
// end. Its timers fire while the handler waits for the statement.
class WorkWatch {
public:
    WorkWatch(LongWork work, const QString& subject)
        : work_(work), subject_(subject), session_(sessionToWatch(DM->conn1)) {
        clock_.start();
        appear_.setSingleShot(true);
        QObject::connect(&appear_, &QTimer::timeout, [this] { appear(); });
        QObject::connect(&refresh_, &QTimer::timeout, [this] { refresh(); });
        appear_.start(appearAfter);
    }
    ~WorkWatch() { setWindowTakingInputDuringCalls(nullptr); }
    WorkWatch(const WorkWatch&) = delete;
    WorkWatch& operator=(const WorkWatch&) = delete;

    bool stopAsked() const { return stopAsked_; }

private:
    void appear() {
        window_ = std::make_unique<ProgressWindow>(workText(work_, subject_), stoppable(work_),
                                                   QApplication::activeWindow());
        QObject::connect(window_.get(), &ProgressWindow::stopAsked, [this] {
            stopAsked_ = true;
            DM->conn1.Cancel();
        });
        setWindowTakingInputDuringCalls(window_.get());
        if (session_)
            progress_ = std::make_unique<RequestProgress>(DM->conn1.ConnectionString(), *session_);
        refresh();
        window_->show();
        refresh_.start(refreshEvery);
    }

    void refresh() {
        window_->showFigures(std::chrono::milliseconds(clock_.elapsed()),
                             progress_ ? progress_->latest() : std::nullopt);
    }

    LongWork work_;
    QString subject_;
    std::optional<int> session_;
    QElapsedTimer clock_;
    QTimer appear_;
    QTimer refresh_;
    bool stopAsked_ = false;
    // The window goes before the watch, whose end may wait for the server a moment.
    std::unique_ptr<RequestProgress> progress_;
    std::unique_ptr<ProgressWindow> window_;
};

} // namespace

WorkEnd runLongWork(LongWork work, const QString& subject, const std::function<void()>& statement) {
    const WorkWatch watch(work, subject);
    try {
        statement();
    } catch (const std::exception&) {
        return watch.stopAsked() ? WorkEnd::Stopped : WorkEnd::Failed;
    }
    return WorkEnd::Done;
}
