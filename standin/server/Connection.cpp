#include "server/Connection.h"

#include "common/GuidText.h"
#include "common/Messages.h"
#include "common/ServerCollation.h"
#include "server/TransactionStatements.h"
#include "tds/Login7.h"
#include "tds/Packet.h"
#include "tds/Prelogin.h"
#include "tds/ProtocolError.h"
#include "tds/Requests.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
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

// An IPv4 socket address's text and port; nothing for another kind.
std::pair<std::string, int> addressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (address.sin_family != AF_INET ||
        !::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
        return {};
    return {text, ntohs(address.sin_port)};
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
                       std::string serverName, const TlsServerContext& tls)
    : socket_(std::move(socket)), transport_(socket_.get()), tls_(tls),
      closer_(std::make_shared<Closer>(socket_.get())), engine_(engine), watcher_(watcher),
      serverName_(std::move(serverName)),
      writer_([this](std::span<const std::uint8_t> bytes) { send(bytes); }) {}

Connection::~Connection() = default;

void Connection::stop() {
    closer_->stop();
}

void Connection::send(std::span<const std::uint8_t> bytes) {
    if (broken_)
        return;
    if (!transport_.send(bytes)) {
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
    for (;;) {
        if (auto message = assembler_.next())
            return message;
        const std::vector<std::uint8_t> bytes = transport_.receive();
        if (bytes.empty()) {
            if (!transport_.tlsFailure().empty())
                logLine("closing a connection whose TLS failed: " + transport_.tlsFailure());
            return std::nullopt;
        }
        assembler_.feed(bytes);
    }
}

// A connection opening with a TLS record speaks TDS 8.0: TLS first, then PRELOGIN and all
// else inside it. Otherwise PRELOGIN agrees on what TLS to use, if any; a client that sends
// no PRELOGIN (its LOGIN7 first) can do none.
bool Connection::negotiateEncryption(std::optional<tds::Message>& message) {
    const bool strict = transport_.opensWithTls();
    if (strict) {
        if (!transport_.acceptTls(tls_.channelStrict())) {
            logLine("closing a connection whose TLS handshake failed: " + transport_.tlsFailure());
            return false;
        }
        encryption_ = tds::EncryptionScope::Whole;
    }
    message = readMessage();
    if (!message)
        return false;
    if (message->type != tds::PacketType::Prelogin)
        return strict || !tls_.forcesEncryption();
    const tds::EncryptionScope scope = answerPrelogin(*message, strict);
    if (scope == tds::EncryptionScope::Refused || broken_)
        return false;
    if (!strict && scope != tds::EncryptionScope::None) {
        if (!handshakeInPrelogin())
            return false;
        encryption_ = scope;
    }
    message = readMessage();
    return message.has_value();
}

// Inside TDS 8.0's TLS there is nothing more to agree: the answer only echoes what the
// client says it can do, and never asks for a second handshake.
tds::EncryptionScope Connection::answerPrelogin(const tds::Message& message, bool strict) {
    const tds::PreloginRequest request = tds::parsePrelogin(message.payload);
    tds::EncryptionAgreement agreement =
        tds::agreeEncryption(request.encryption, tls_.forcesEncryption() && !strict);
    auto reply = tds::buildPreloginReply(request, engine_.protocolRelease(), agreement.answer);
    writer_.tokens().bytes(reply);
    writer_.endMessage();
    return agreement.scope;
}

// TDS 7.x: the client's handshake flights come in PRELOGIN packets, and each of the
// server's goes back as one PRELOGIN message. The first TLS record may follow the last
// flight at once, straight on the socket.
bool Connection::handshakeInPrelogin() {
    std::unique_ptr<TlsChannel> tls = tls_.channelInPrelogin();
    for (;;) {
        auto message = readMessage();
        if (!message)
            return false;
        if (message->type != tds::PacketType::Prelogin)
            throw tds::ProtocolError("the TLS handshake is expected in PRELOGIN packets");
        tls->feed(message->payload);
        const TlsChannel::Progress progress = tls->handshake();
        const std::vector<std::uint8_t> flight = tls->takeOutgoing();
        if (!flight.empty())
            writer_.sendMessage(tds::PacketType::Prelogin, flight);
        if (progress == TlsChannel::Progress::Failed) {
            logLine("closing a connection whose TLS handshake failed: " + tls->failure());
            return false;
        }
        if (progress == TlsChannel::Progress::Done) {
            tls->feed(assembler_.takeUnread());
            transport_.encryptWith(std::move(tls));
            return !broken_;
        }
    }
}

ConnectionInfo Connection::describeConnection(std::size_t packetSize) const {
    sockaddr_in peer{}, local{};
    socklen_t peerLength = sizeof peer, localLength = sizeof local;
    ::getpeername(socket_.get(), reinterpret_cast<sockaddr*>(&peer), &peerLength);
    ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&local), &localLength);
    ConnectionInfo info;
    info.encrypted = encryption_ == tds::EncryptionScope::Whole;
    info.protocolVersion = static_cast<std::uint32_t>(version_);
    std::tie(info.clientAddress, info.clientPort) = addressText(peer);
    std::tie(info.localAddress, info.localPort) = addressText(local);
    info.packetSize = static_cast<int>(packetSize);
    info.connectionId = randomGuidText();
    return info;
}

bool Connection::login() {
    std::optional<tds::Message> message;
    if (!negotiateEncryption(message))
        return false;
    // Encrypted for the login alone: the rest travels in clear, the login's answer too.
    if (encryption_ == tds::EncryptionScope::LoginOnly)
        transport_.endEncryption();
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
    const std::size_t packetSize = negotiatePacketSize(request.packetSize);
    LoginRequest login{request.userName, request.password, request.database,
                       ClientInfo{request.hostName, request.appName, request.userName,
                                  static_cast<int>(request.clientPid),
                                  describeConnection(packetSize)},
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
    sendLoginResponse(packetSize);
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
    AttentionWatcher::Watch watch(watcher_, socket_.get(), *session_, transport_.encrypted());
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
