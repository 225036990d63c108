#pragma once

#include "common/SqlMessage.h"
#include "engine/interface/BatchParameter.h"
#include "engine/interface/ProtocolRelease.h"
#include "engine/interface/ResultSink.h"
#include "engine/interface/ServerKind.h"
#include "engine/interface/Session.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace standin {

struct LoginRequest {
    std::string user; // UTF-8
    std::string password;
    std::string database; // empty: the login's default database (master)
    ClientInfo client;
    std::string language = {}; // empty: the server's default language
    // The password the login changes to once the old one is verified.
    std::optional<std::string> newPassword = {};
};

// A successful login: the session and the database it landed in.
// A failed one: the messages to send (4060 then 18456, or 18456 alone).
struct LoginFailure {
    std::vector<SqlMessage> messages;
};
using LoginResult = std::variant<std::shared_ptr<Session>, LoginFailure>;

// Thrown by Engine::open when the server cannot start: the one-line reason.
class StartupError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct EngineSettings {
    // The host name of the machine the server runs on: SERVERPROPERTY('MachineName') and
    // @@SERVERNAME report it.
    std::string machineName = "localhost";
    // A named instance's name (SERVERPROPERTY('InstanceName'); @@SERVERNAME is then
    // machine\instance); empty for the default instance.
    std::string instanceName;
    // The platform, release, edition and collation it plays.
    ServerKind kind;
    // Tests only: DBCC CHECKDB, BACKUP DATABASE, RESTORE VERIFYONLY and RESTORE DATABASE
    // wait this long (cancellable) before they start.
    std::chrono::milliseconds testMaintenanceDelay{0};
    // Tests only: the same statements spread their work over at least this long, evenly by
    // their progress (cancellable).
    std::chrono::milliseconds testMaintenancePace{0};
    // Tests only, when above 0: on Express a database's data files stop growing at this many
    // MB instead of the licensed limit (which the error still names).
    std::int64_t testExpressLimitMb = 0;
};

// @@SERVERNAME: the machine's name, and a named instance's after a backslash.
inline std::string serverNameOf(const std::string& machine, const std::string& instance) {
    return instance.empty() ? machine : machine + '\\' + instance;
}

class Engine {
public:
    virtual ~Engine() = default;

    // Opens the data folder; on an empty folder creates master and the login sa with
    // saPassword, and refuses to without one. Throws StartupError.
    static std::unique_ptr<Engine> open(const std::filesystem::path& dataDir,
                                        const std::optional<std::string>& saPassword,
                                        const EngineSettings& settings = {});

    // The release it answers as, "15.0.2000.5", as SERVERPROPERTY('ProductVersion') gives it.
    virtual std::string productVersion() const = 0;
    // The same release as PRELOGIN and LOGINACK give it.
    virtual ProtocolRelease protocolRelease() const = 0;

    virtual LoginResult login(const LoginRequest& request) = 0;

    // Runs one batch (UTF-8 text), reporting everything to sink. Errors become messages
    // in the sink; throws StatementCancelled when the session's statement was cancelled.
    // The parameters are the batch's variables from its start; `ending`, when given,
    // receives them with the values they hold when the batch ends (output parameters).
    virtual void execute(Session& session, std::string_view batch, ResultSink& sink,
                         const BatchParameters& parameters = {},
                         BatchParameters* ending = nullptr) = 0;

    // The connection is gone: roll back and forget the session.
    virtual void endSession(Session& session) = 0;
};

} // namespace standin
