#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class TADOConnection;

// The session whose next statement a watch is to follow: the connection's; none when the
// server cannot tell, and then only the time elapsed can be shown.
std::optional<int> sessionToWatch(TADOConnection& connection);

// How far the server says a running request has got, as sys.dm_exec_requests reports it.
struct RequestFigures {
    QString command;
    // 0 to 100; 0 as well for the statements the server does not measure.
    double percentComplete = 0;
    // What the server expects to be left; zero when it has no estimate.
    std::chrono::milliseconds estimatedLeft{0};
};

// Watches one session's running request from a connection of its own, opened with the
// same connection text on a thread of its own: the session that runs the request is busy
// with it, and the waiting window must never wait for the server. The connection lives as
// long as the watch; it only reads the server's request view and changes nothing.
//
// Figures stay empty while the connection opens, when it fails, and when the server shows
// no row for the session (a login without VIEW SERVER STATE sees only its own session).
class RequestProgress {
public:
    RequestProgress(QString connectionText, int sessionId);
    ~RequestProgress();
    RequestProgress(const RequestProgress&) = delete;
    RequestProgress& operator=(const RequestProgress&) = delete;

    // The figures the server gave last.
    std::optional<RequestFigures> latest() const;

    // Time between two readings.
    static constexpr std::chrono::milliseconds interval{500};

private:
    void watch(const QString& connectionText, int sessionId);
    bool pause();

    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stop_ = false;
    std::optional<RequestFigures> latest_;
    // The reading under way, so that the end of the watch can cut it short.
    void* runningStatement_ = nullptr;
    std::thread thread_;
};
