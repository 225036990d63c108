#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace standin {

// How the client reaches the server; shown in sys.dm_exec_connections.
struct ConnectionInfo {
    bool encrypted = false;            // the whole connection inside TLS, not the login alone
    std::uint32_t protocolVersion = 0; // the session's TDS version, as LOGIN7 spells it
    std::string clientAddress;
    int clientPort = 0;
    std::string localAddress;
    int localPort = 0;
    int packetSize = 4096;
    std::string connectionId; // a GUID, as text
};

// What the client told about itself at login, shown in sysprocesses, and how it came.
struct ClientInfo {
    std::string hostName;
    std::string programName;
    std::string loginName;
    int hostProcess = 0;
    ConnectionInfo connection = {};
};

// One logged-in connection. Owned by the engine; the protocol layer holds a reference for
// the life of its connection and uses only the thread-safe members below.
class Session {
public:
    virtual ~Session() = default;

    virtual int spid() const = 0;
    virtual std::string currentDatabase() const = 0;

    // Any thread: stop the running statement of this session (client ATTENTION).
    // The statement ends by throwing StatementCancelled out of Engine::execute.
    virtual void requestCancel() = 0;
    // The connection's thread, before each request: forget an earlier cancel.
    virtual void clearCancel() = 0;
    // Any thread: whether KILL or ROLLBACK IMMEDIATE ended the session. Work the kill
    // caught before its commit was rolled back, so the client must hear of a failure for it;
    // work committed before the kill stands, and the client hears of its success.
    virtual bool killed() const = 0;

    // Installed by the protocol layer: stops the connection's reading from any thread, so
    // that an idle connection closes and a busy one can still tell its client why.
    // The engine calls it when the session is killed (KILL, ROLLBACK IMMEDIATE).
    virtual void setTerminateHook(std::function<void()> hook) = 0;

    // @@LANGUAGE: what the login response names. The connection's thread only.
    virtual std::string language() const = 0;

    // @@TRANCOUNT. The connection's thread only.
    virtual int transactionDepth() const = 0;

    // A pooled connection's reset: back to the login database and default SET options, and
    // the open transaction rolled back unless the client asked to keep it.
    virtual void reset(bool keepTransaction) = 0;

    // sp_executesql and a prepared statement run as a module of their own: the SET options
    // they change are put back when they end. The connection's thread marks both.
    virtual void enterModule() = 0;
    virtual void leaveModule() = 0;
};

} // namespace standin
