#include "common/Messages.h"
#include "common/ServerCollation.h"
#include "engine/Executor.h"
#include "engine/catalog/HistoryTables.h"
#include "engine/catalog/ServerRelease.h"
#include "engine/interface/Engine.h"
#include "engine/maintenance/MaintenanceContext.h"
#include "engine/session/ServerContext.h"
#include "engine/values/ValueConversion.h"

namespace standin {

namespace {

using engine::SessionImpl;

engine::ServerPaths pathsOf(const ServerKind& kind, const engine::InstanceFolders& folders) {
    if (kind.platform == Platform::Windows)
        return engine::ServerPaths(kind.drives, kind.shares, folders.backup);
    return engine::ServerPaths();
}

class EngineImpl final : public Engine {
public:
    EngineImpl(std::unique_ptr<storage::Catalog> catalog, const EngineSettings& settings,
               const ServerKind& kind, engine::InstanceFolders folders) {
        server_.catalog = std::move(catalog);
        server_.paths = pathsOf(kind, folders);
        server_.testMaintenanceDelay = settings.testMaintenanceDelay;
        server_.testMaintenancePace = settings.testMaintenancePace;
        server_.testExpressLimitMb = settings.testExpressLimitMb;
        server_.machineName = settings.machineName;
        server_.instanceName = settings.instanceName;
        server_.kind = kind;
        server_.folders = std::move(folders);
        server_.startTime = engine::currentDateTime();
    }

    ~EngineImpl() override {
        for (const auto& session : server_.sessions.all())
            server_.sessions.remove(session->spid());
    }

    std::string productVersion() const override { return release().productVersion; }

    ProtocolRelease protocolRelease() const override {
        const engine::ServerRelease& row = release();
        return {row.tdsVersion, static_cast<std::uint8_t>(row.majorVersion()),
                static_cast<std::uint8_t>(row.minorVersion()),
                static_cast<std::uint16_t>(row.buildNumber())};
    }

    LoginResult login(const LoginRequest& request) override {
        auto password = server_.catalog->findLogin(request.user);
        // The client learns only that the login failed, never which part was wrong.
        if (!password || !password->matches(request.password))
            return LoginFailure{{msg::loginFailed(request.user)}};
        if (request.newPassword)
            server_.catalog->changeLoginPassword(request.user, *request.newPassword);
        std::string wanted = request.database.empty() ? "master" : request.database;
        auto database = server_.catalog->find(wanted);
        if (!database || database->state == storage::DatabaseState::Offline) {
            return LoginFailure{
                {msg::cannotOpenLoginDatabase(wanted), msg::loginFailed(request.user)}};
        }
        const engine::Language* language = request.language.empty()
                                               ? &engine::defaultLanguage()
                                               : engine::languageNamed(request.language);
        if (!language)
            return LoginFailure{
                {msg::unknownLoginLanguage(request.language), msg::loginFailed(request.user)}};
        ClientInfo client = request.client;
        client.loginName = request.user;
        auto session = server_.sessions.add(request.user, std::move(client), database->name);
        session->setLoginLanguage(*language);
        session->setWriteLocks(&server_.writeLocks);
        session->setServerPaths(&server_.paths);
        if (const auto limit = engine::dataSizeLimit(server_))
            session->setDataSizeLimit(limit->bytes);
        return std::static_pointer_cast<Session>(session);
    }

    void execute(Session& session, std::string_view batch, ResultSink& sink,
                 const BatchParameters& parameters, BatchParameters* ending) override {
        auto& self = static_cast<SessionImpl&>(session);
        if (self.killed())
            throw StatementCancelled{};
        self.dropStaleConnections(*server_.catalog);
        self.beginBatch();
        struct EndBatch {
            SessionImpl& session;
            ~EndBatch() {
                session.syncTransactionState();
                session.endBatch();
            }
        } endBatch{self};
        // The parameters are typed values, read before the session's DATEFORMAT applies.
        engine::Executor executor(server_, self, sink, parameters);
        engine::ActiveDateAndTextSettings settings(self.dateAndText());
        executor.runBatch(batch);
        // The kill took the transaction the batch left open: what the batch did in it is gone.
        if (self.killed() && self.transactionCount > 0)
            throw StatementCancelled{};
        if (ending)
            *ending = executor.variables().current(parameters);
    }

    void endSession(Session& session) override {
        auto& self = static_cast<SessionImpl&>(session);
        self.closeConnections(); // rolls back whatever the session left open
        server_.sessions.remove(self.spid());
    }

private:
    const engine::ServerRelease& release() const {
        return engine::serverRelease(server_.kind.release);
    }

    engine::ServerContext server_;
};

// The kind with the drive C: a Windows server always has: unless the command line maps it,
// C/ in the data folder.
ServerKind withSystemDrive(ServerKind kind, const std::filesystem::path& dataDir) {
    if (kind.platform == Platform::Windows && !kind.drives.contains('C'))
        kind.drives['C'] = std::filesystem::absolute(dataDir) / "C";
    return kind;
}

// The folder of this machine that a default folder of the instance stands for, made when it
// is not there yet.
std::filesystem::path madeFolder(const engine::ServerPaths& paths, const std::string& folder) {
    const engine::HostPath host = paths.toHost(folder);
    std::error_code error;
    if (!host.unreachable)
        std::filesystem::create_directories(host.path, error);
    if (host.unreachable || error)
        throw StartupError("cannot create the folder " + folder + " (" +
                           (host.unreachable ? host.unreachable->text : error.message()) + ")");
    return host.path;
}

} // namespace

std::unique_ptr<Engine> Engine::open(const std::filesystem::path& dataDir,
                                     const std::optional<std::string>& saPassword,
                                     const EngineSettings& settings) {
    try {
        // One server, one default collation: what char and varchar hold everywhere.
        setServerCollation(settings.kind.collation);
        const ServerKind kind = withSystemDrive(settings.kind, dataDir);
        auto folders = engine::instanceFolders(kind, settings.instanceName, dataDir);
        const engine::ServerPaths paths = pathsOf(kind, folders);
        // master lives in the instance's data folder; on Linux that is the data folder itself,
        // which the catalog makes and checks.
        auto catalog = storage::Catalog::open(
            kind.platform == Platform::Windows ? madeFolder(paths, folders.data) : dataDir,
            saPassword);
        maintenance::recoverInterruptedRestores(*catalog);
        engine::createHistoryTables(*catalog, engine::serverRelease(kind.release));
        madeFolder(paths, folders.backup);
        return std::make_unique<EngineImpl>(std::move(catalog), settings, kind, std::move(folders));
    } catch (const storage::CatalogError& error) {
        throw StartupError(error.what());
    } catch (const std::invalid_argument& error) {
        throw StartupError(error.what());
    } catch (const storage::SqliteError& error) {
        throw StartupError(std::string("cannot prepare msdb's history tables: ") + error.what());
    }
}

} // namespace standin
