#pragma once

#include "engine/interface/Engine.h"
#include "server/AttentionWatcher.h"
#include "server/PreparedStatements.h"
#include "server/TlsServerContext.h"
#include "server/Transport.h"
#include "tds/MessageAssembler.h"
#include "tds/Prelogin.h"
#include "tds/Requests.h"
#include "tds/ResponseWriter.h"
#include "tds/TdsResultSink.h"
#include "tds/Tokens.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace standin::server {

// An output parameter of an RPC: its place in the call and among the batch's variables.
struct OutputParameter {
    std::uint16_t ordinal = 0;
    std::size_t variable = 0;
};

// One client connection, served on its own thread from PRELOGIN to close. Statements run on
// this thread; malformed input ends this connection and nothing else.
class Connection {
public:
    Connection(UniqueFd socket, Engine& engine, AttentionWatcher& watcher, std::string serverName,
               const TlsServerContext& tls);
    ~Connection();

    void run() noexcept;
    // Any thread: cancels what runs and closes the socket (server shutdown).
    void stop();
    bool finished() const { return finished_; }

private:
    // Lets other threads (KILL, shutdown) end the connection without racing its close.
    class Closer {
    public:
        explicit Closer(int fd) : fd_(fd) {}
        void stopReading();
        void stop();
        void setSession(Session* session);
        void markClosed();

    private:
        std::mutex mutex_;
        int fd_;
        bool open_ = true;
        Session* session_ = nullptr;
    };

    std::optional<tds::Message> readMessage();
    bool login();
    // PRELOGIN, and TLS as agreed; false when the connection is to close.
    bool negotiateEncryption(std::optional<tds::Message>& message);
    tds::EncryptionScope answerPrelogin(const tds::Message& message, bool strict);
    bool handshakeInPrelogin();
    ConnectionInfo describeConnection(std::size_t packetSize) const;
    void refuseLogin(const std::vector<SqlMessage>& messages);
    void sendLoginResponse(std::size_t packetSize);
    void serve();
    void handle(const tds::Message& message);
    void runBatch(const std::string& text, tds::TdsResultSink::Mode mode,
                  const BatchParameters& parameters = {},
                  std::vector<tds::ReturnValue> returnValues = {},
                  const std::vector<OutputParameter>& outputs = {});
    // RPC requests (RpcCalls.cpp)
    void runRpc(const tds::Message& message);
    void runPrepared(const tds::RpcRequest& request, bool execute);
    void runPreparedHandle(const tds::RpcRequest& request);
    void unprepare(const tds::RpcRequest& request);
    void answerProcedure(const std::vector<tds::ReturnValue>& returnValues);
    void failProcedure(const SqlMessage& message);
    void runTransactionRequest(const tds::Message& message);
    // false when the statement was cancelled
    bool execute(std::string_view text, tds::TdsResultSink& sink,
                 const BatchParameters& parameters = {}, BatchParameters* ending = nullptr);
    void finishResponse(tds::TdsResultSink& sink, bool completed);
    // A pooled connection's reset, by the request header's flag or sp_reset_connection.
    void resetSession(bool keepTransaction);
    void answerKilled(tds::TdsResultSink& sink);
    void closeIfKilled();
    void acknowledgeAttention();
    void writeResetAcknowledgement();
    void send(std::span<const std::uint8_t> bytes);

    UniqueFd socket_;
    Transport transport_;
    const TlsServerContext& tls_;
    tds::EncryptionScope encryption_ = tds::EncryptionScope::None;
    std::shared_ptr<Closer> closer_;
    Engine& engine_;
    AttentionWatcher& watcher_;
    std::string serverName_;
    tds::MessageAssembler assembler_;
    tds::ResponseWriter writer_;
    std::optional<tds::TokenEncoder> encoder_;
    tds::TdsVersion version_ = tds::TdsVersion::V7_4;
    std::shared_ptr<Session> session_;
    bool broken_ = false;
    bool resetPending_ = false;
    bool resetRolledBack_ = false; // the reset ended a transaction the client knew of
    tds::ClientTransaction transaction_;
    PreparedStatements prepared_;
    std::atomic<bool> finished_{false};
};

} // namespace standin::server
