#include "RequestProgress.h"

#include "ConnectionText.h"
#include "DatabaseError.h"
#include "OdbcConnect.h"
#include "OdbcStatement.h"
#include "TADOConnection.h"

namespace {

// The watch gives up on a server this slow rather than keep the window waiting for it at
// the end of the work.
constexpr int watchTimeoutSeconds = 5;

QString figuresQuery(int sessionId) {
    return QStringLiteral("select command, percent_complete, estimated_completion_time "
                          "from sys.dm_exec_requests where session_id = %1")
        .arg(sessionId);
}

std::optional<RequestFigures> figuresIn(const std::optional<RecordSet>& rows) {
    if (!rows || rows->RecordCount() == 0)
        return std::nullopt;
    RequestFigures figures;
    figures.command = rows->Fields(0).AsVariant().toQString();
    figures.percentComplete = rows->Fields(1).AsVariant().toQString().toDouble();
    figures.estimatedLeft =
        std::chrono::milliseconds(rows->Fields(2).AsVariant().toQString().toLongLong());
    return figures;
}

} // namespace

std::optional<int> sessionToWatch(TADOConnection& connection) {
    try {
        return connection.SessionId();
    } catch (const EDatabaseError&) {
        return std::nullopt;
    }
}

RequestProgress::RequestProgress(QString connectionText, int sessionId)
    : thread_([this, text = std::move(connectionText), sessionId] { watch(text, sessionId); }) {}

RequestProgress::~RequestProgress() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        if (runningStatement_ != nullptr)
            SQLCancel(runningStatement_);
    }
    stopping_.notify_one();
    thread_.join();
}

std::optional<RequestFigures> RequestProgress::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

void RequestProgress::watch(const QString& connectionText, int sessionId) {
    // Declared before the reading so that they outlive its failure: the end of the watch
    // may cancel the statement until it is unregistered below.
    OdbcHandle environment;
    OdbcHandle connection;
    OdbcHandle statement;
    bool connected = false;
    try {
        environment = newOdbcEnvironment();
        connection = newOdbcConnection(environment, watchTimeoutSeconds);
        connectOdbc(connection, odbcConnectionString(connectionText));
        connected = true;
        statement = OdbcHandle(SQL_HANDLE_STMT, connection.get());
        setStatementTimeout(statement.get(), watchTimeoutSeconds);
        {
            std::lock_guard lock(mutex_);
            runningStatement_ = statement.get();
        }
        const QString query = figuresQuery(sessionId);
        do {
            std::optional<RequestFigures> figures =
                figuresIn(runStatement(statement.get(), query, true));
            std::lock_guard lock(mutex_);
            latest_ = std::move(figures);
        } while (pause());
    } catch (const EDatabaseError&) {
        // A server that cannot tell (no such view, no permission to log in, the watch cut
        // short): the figures stay as they were and the window shows the elapsed time.
    }
    {
        std::lock_guard lock(mutex_);
        runningStatement_ = nullptr;
    }
    statement.reset();
    if (connected)
        SQLDisconnect(connection.get());
}

bool RequestProgress::pause() {
    std::unique_lock lock(mutex_);
    return !stopping_.wait_for(lock, interval, [this] { return stop_; });
}
