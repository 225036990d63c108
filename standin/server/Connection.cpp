#include "server/Connection.h"

#include "common/Messages.h"
#include "common/ServerCollation.h"
#include "server/TransactionStatements.h"
#include "tds/Login7.h"
#include "tds/Packet.h"
#include "tds/Prelogin.h"
#include "tds/ProtocolError.h"
#include "tds/Requests.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sys/socket.h>

namespace standin::server {

namespace {

constexpr const char* programName = "Microsoft SQL Server";

std::size_t negotiatePacketSize(std::uint32_t requested) {
    if (requested == 0)
        return tds::initialPacketSize;
    return std::clamp<std::size_t>(requested, tds::minPacketSize, tds::maxPacketSize);
}

void logLine(const std::string& text) {
    std::fprintf(stderr, "sqlserver-standin: %s\n", text.c_str());
}

// What a login asks that the stand-in cannot do: Express's user instances, as a server
// without them answers, and attaching a data file as the login's database.
std::optional<SqlMessage> unsupportedLoginOption(const tds::Login7& login) {
    if (login.wantsUserInstance())
        return msg::userInstanceNotSupported();
    if (!login.attachFile.empty())
        return msg::optionNotSupported("AttachDBFilename");
    return std::nullopt;
}

} // namespace

// Only reading stops: an idle connection sees the end and closes, a busy one still writes
// the kill's errors before it closes.
void Connection::Closer::stopReading() {
    std::lock_guard lock(mutex_);
    if (open_)
        ::shutdown(fd_, SHUT_RD);
}

void Connection::Closer::stop() {
    std::lock_guard lock(mutex_);
    if (session_)
        session_->requestCancel();
    if (open_)
        ::shutdown(fd_, SHUT_RDWR);
}

void Connection::Closer::setSession(Session* session) {
    std::lock_guard lock(mutex_);
    session_ = session;
}

void Connection::Closer::markClosed() {
    std::lock_guard lock(mutex_);
    open_ = false;
    session_ = nullptr;
}

Connection::Connection(UniqueFd socket, Engine& engine, AttentionWatcher& watcher,
                       std::string serverName)
    : socket_(std::move(socket)), closer_(std::make_shared<Closer>(socket_.get())), engine_(engine),
      watcher_(watcher), serverName_(std::move(serverName)),
      writer_([this](std::span<const std::uint8_t> bytes) { send(bytes); }) {}

Connection::~Connection() = default;

void Connection::stop() {
    closer_->stop();
}

void Connection::send(std::span<const std::uint8_t> bytes) {
    if (broken_)
        return;
    if (!writeAll(socket_.get(), bytes)) {
        // The client is gone: stop the work whose results nobody reads.
        broken_ = true;
        if (session_)
            session_->requestCancel();
    }
}

void Connection::run() noexcept {
    try {
        if (login())
            serve();
    } catch (const tds::ProtocolError& e) {
        logLine(std::string("closing a connection after a malformed request: ") + e.what());
    } catch (const std::exception& e) {
        logLine(std::string("closing a connection after an internal error: ") + e.what());
    }
    closer_->markClosed();
    if (session_) {
        try {
            engine_.endSession(*session_);
        } catch (const std::exception& e) {
            logLine(std::string("ending a session failed: ") + e.what());
        }
    }
    socket_ = UniqueFd();
    finished_ = true;
}

std::optional<tds::Message> Connection::readMessage() {
    std::array<std::uint8_t, 16384> buffer;
    for (;;) {
        if (auto message = assembler_.next())
            return message;
        long n = readSome(socket_.get(), buffer);
        if (n <= 0)
            return std::nullopt;
        assembler_.feed(std::span(buffer.data(), static_cast<std::size_t>(n)));
    }
}

bool Connection::login() {
    auto message = readMessage();
    if (message && message->type == tds::PacketType::Prelogin) {
        auto reply = tds::buildPreloginReply(tds::parsePrelogin(message->payload),
                                             engine_.protocolRelease());
        writer_.tokens().bytes(reply);
        writer_.endMessage();
        message = readMessage();
    }
    if (!message)
        return false;
    if (message->type == tds::PacketType::Sspi) {
        encoder_.emplace(version_, serverName_);
        refuseLogin({msg::untrustedDomain()});
        return false;
    }
    if (message->type != tds::PacketType::Login7)
        throw tds::ProtocolError("the first request is no login");

    tds::Login7 request = tds::parseLogin7(message->payload);
    version_ = tds::negotiateVersion(request.tdsVersion, engine_.protocolRelease().tdsVersion);
    encoder_.emplace(version_, serverName_);
    if (request.wantsIntegratedSecurity()) {
        refuseLogin({msg::untrustedDomain()});
        return false;
    }
    if (auto refusal = unsupportedLoginOption(request)) {
        refuseLogin({*refusal});
        return false;
    }
    LoginRequest login{request.userName, request.password, request.database,
                       ClientInfo{request.hostName, request.appName, request.userName,
                                  static_cast<int>(request.clientPid)},
                       request.language};
    if (request.wantsPasswordChange())
        login.newPassword = request.newPassword;
    LoginResult result = engine_.login(login);
    if (auto* failure = std::get_if<LoginFailure>(&result)) {
        refuseLogin(failure->messages);
        return false;
    }
    session_ = std::get<std::shared_ptr<Session>>(result);
    closer_->setSession(session_.get());
    session_->setTerminateHook([closer = closer_] { closer->stopReading(); });
    writer_.setSpid(static_cast<std::uint16_t>(session_->spid()));
    sendLoginResponse(negotiatePacketSize(request.packetSize));
    return !broken_;
}

void Connection::refuseLogin(const std::vector<SqlMessage>& messages) {
    for (const auto& m : messages) {
        auto out = writer_.tokens();
        encoder_->message(out, m);
        writer_.tokenWritten();
    }
    auto out = writer_.tokens();
    encoder_->done(out, tds::Done{tds::DoneToken::Done, tds::done_status::error, 0, 0});
    writer_.endMessage();
}

// The login response goes out as one packet: some clients read it into a buffer of the
// initial packet size.
void Connection::sendLoginResponse(std::size_t packetSize) {
    std::string database = session_->currentDatabase();
    auto out = writer_.tokens();
    const auto& encode = *encoder_;
    encode.envChange(out, tds::EnvChange::Database, database, "master");
    encode.message(out, msg::databaseChanged(database));
    encode.envChangeBytes(out, tds::EnvChange::Collation, serverCollation().wire, {});
    const std::string language = session_->language();
    encode.envChange(out, tds::EnvChange::Language, language, "");
    encode.message(out, msg::languageChanged(language));
    encode.loginAck(out, programName, engine_.protocolRelease());
    encode.envChange(out, tds::EnvChange::PacketSize, std::to_string(packetSize),
                     std::to_string(tds::initialPacketSize));
    encode.done(out, tds::Done{});
    writer_.endMessage();
    writer_.setPacketSize(packetSize);
}

void Connection::serve() {
    while (auto message = readMessage()) {
        handle(*message);
        if (broken_)
            return;
    }
}

void Connection::handle(const tds::Message& message) {
    using tds::PacketType;
    if (message.type == PacketType::Attention) {
        acknowledgeAttention();
        return;
    }
    if (message.type != PacketType::SqlBatch && message.type != PacketType::Rpc &&
        message.type != PacketType::TransactionManager)
        throw tds::ProtocolError("request type not allowed after login");

    session_->clearCancel();
    if (message.firstStatus & (tds::packet_status::resetConnection |
                               tds::packet_status::resetConnectionKeepTransaction)) {
        resetSession((message.firstStatus & tds::packet_status::resetConnection) == 0);
        resetPending_ = true;
    }
    if (message.ignore) {
        writeResetAcknowledgement();
        auto out = writer_.tokens();
        encoder_->done(out, tds::Done{});
        writer_.endMessage();
        return;
    }
    switch (message.type) {
    case PacketType::SqlBatch:
        runBatch(tds::parseSqlBatch(message.payload, version_), tds::TdsResultSink::Mode::Batch);
        return;
    case PacketType::Rpc:
        runRpc(message);
        return;
    default:
        runTransactionRequest(message);
        return;
    }
}

void Connection::runBatch(const std::string& text, tds::TdsResultSink::Mode mode,
                          const BatchParameters& parameters,
                          std::vector<tds::ReturnValue> returnValues,
                          const std::vector<OutputParameter>& outputs) {
    writeResetAcknowledgement();
    tds::TdsResultSink sink(writer_, *encoder_, mode, transaction_);
    for (auto& value : returnValues)
        sink.addReturnValue(std::move(value));
    BatchParameters ending;
    const bool module = mode == tds::TdsResultSink::Mode::ExecuteSql;
    if (module)
        session_->enterModule();
    bool completed = execute(text, sink, parameters, &ending);
    if (module)
        session_->leaveModule();
    if (completed && ending.size() == parameters.size())
        for (const auto& output : outputs) {
            BatchParameter& variable = ending[output.variable];
            sink.addReturnValue(tds::ReturnValue{output.ordinal, "@" + variable.name, variable.type,
                                                 std::move(variable.value)});
        }
    finishResponse(sink, completed);
}

void Connection::runTransactionRequest(const tds::Message& message) {
    auto request = tds::parseTransactionRequest(message.payload, version_);
    writeResetAcknowledgement();
    tds::TdsResultSink sink(writer_, *encoder_, tds::TdsResultSink::Mode::Batch, transaction_);
    bool completed = true;
    if (auto statements = transactionStatements(request, session_->transactionDepth() > 0)) {
        for (const std::string* part : {&statements->end, &statements->begin})
            if (completed && !part->empty() && !sink.anyError())
                completed = execute(*part, sink);
    } else {
        sink.message(msg::distributedTransactions());
    }
    finishResponse(sink, completed);
}

// What a request's statements left of the transaction the client knows of: a failure or a
// kill may have rolled it back without a statement of its own to say so.
void Connection::finishResponse(tds::TdsResultSink& sink, bool completed) {
    if (!completed && session_->killed())
        return answerKilled(sink);
    if (transaction_.descriptor != 0 && session_->transactionDepth() == 0)
        sink.transactionChanged(TransactionChange::RolledBack);
    if (completed)
        sink.finish();
    else
        sink.finishCancelled();
    writer_.endMessage();
    closeIfKilled();
}

void Connection::resetSession(bool keepTransaction) {
    const bool rolledBack = !keepTransaction && session_->transactionDepth() > 0;
    session_->reset(keepTransaction);
    resetRolledBack_ = resetRolledBack_ || rolledBack;
}

// Runs a batch on this thread while the watcher listens for ATTENTION. Returns false when
// the statement was cancelled.
bool Connection::execute(std::string_view text, tds::TdsResultSink& sink,
                         const BatchParameters& parameters, BatchParameters* ending) {
    AttentionWatcher::Watch watch(watcher_, socket_.get(), *session_);
    if (assembler_.attentionWaiting()) // sent right behind the request, already read
        session_->requestCancel();
    try {
        engine_.execute(*session_, text, sink, parameters, ending);
        return true;
    } catch (const StatementCancelled&) {
        return false;
    } catch (const SqlError& e) {
        sink.message(e.message());
    } catch (const std::exception& e) {
        logLine(std::string("a statement failed inside the server: ") + e.what());
        sink.message(msg::severeError());
    }
    return true;
}

// The kill caught the request before its work was committed, and that work was rolled back:
// what the reply held of it must not reach the client as success. The client reads what
// was committed before, the kill's errors and a failed DONE, then the close.
void Connection::answerKilled(tds::TdsResultSink& sink) {
    sink.finishKilled({msg::sessionInKillState(), msg::severeError(20)});
    writer_.endMessage();
    broken_ = true;
}

// A kill that came after the request's work was committed leaves its reply as it is: the
// session learns of the kill at its next request, which finds the connection closed.
void Connection::closeIfKilled() {
    if (session_->killed())
        broken_ = true;
}

void Connection::acknowledgeAttention() {
    auto out = writer_.tokens();
    encoder_->done(out, tds::Done{tds::DoneToken::Done, tds::done_status::attention, 0, 0});
    writer_.endMessage();
}

// The header flag's reset is acknowledged at the start of the response; either reset tells
// the client of the transaction it rolled back.
void Connection::writeResetAcknowledgement() {
    if (resetPending_) {
        auto out = writer_.tokens();
        encoder_->envChangeBytes(out, tds::EnvChange::ResetConnectionAck, {}, {});
        writer_.tokenWritten();
        resetPending_ = false;
    }
    if (resetRolledBack_)
        tds::writeTransactionChange(writer_, *encoder_, transaction_,
                                    TransactionChange::RolledBack);
    resetRolledBack_ = false;
}

} // namespace standin::server
