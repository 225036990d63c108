// sqlserver-standin: listens, opens the data folder, reports ready, serves until SIGINT or
// SIGTERM.
#include "engine/interface/Engine.h"
#include "server/Listener.h"
#include "server/Options.h"
#include "server/SelfSignedCertificate.h"
#include "server/Server.h"
#include "server/TlsServerContext.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

int fail(const std::string& reason) {
    std::cerr << "sqlserver-standin: " << reason << std::endl;
    return 1;
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

// A new data folder's login sa gets this password; an existing folder keeps its own.
std::optional<std::string> saPasswordFromEnvironment() {
    const char* password = std::getenv("MSSQL_SA_PASSWORD");
    return password ? std::optional<std::string>(password) : std::nullopt;
}

// The shop's certificate when given one, else the data folder's own.
standin::server::TlsServerContext serverTls(const standin::server::Options& options,
                                            const std::string& machineName) {
    namespace server = standin::server;
    if (!options.tls.certificateFile.empty())
        return server::TlsServerContext(options.tls, options.tls.certificateFile,
                                        options.tls.keyFile);
    const server::CertificateFiles own =
        server::ensureSelfSignedCertificate(options.dataDir, machineName);
    return server::TlsServerContext(options.tls, own.certificate, own.key);
}

} // namespace

int main(int argc, char** argv) {
    using namespace standin;
    // stdout may be a pipe whose reader left after the ready line.
    std::signal(SIGPIPE, SIG_IGN);
    // Stop signals are taken through a signalfd; every thread started later inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    UniqueFd stopFd(::signalfd(-1, &stopSignals, SFD_CLOEXEC));

    server::Options options;
    try {
        options = server::parseOptions(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::cerr << "sqlserver-standin: " << e.what() << "\n\n" << server::usageText();
        return 2;
    }
    if (options.help) {
        std::cout << server::usageText();
        return 0;
    }
    try {
        server::Listener listener(options.address, options.port);
        const std::string machineName = hostName();
        std::unique_ptr<Engine> engine =
            Engine::open(options.dataDir, saPasswordFromEnvironment(),
                         {machineName, options.instance, options.kind, options.testMaintenanceDelay,
                          options.testMaintenancePace, options.testExpressLimitMb});
        const server::TlsServerContext tls = serverTls(options, machineName);
        std::optional<server::Browser> browser;
        if (!options.instance.empty()) {
            browser.emplace(options.address, options.browserPort,
                            server::BrowsedInstance{machineName, options.instance,
                                                    engine->productVersion(), listener.port()});
            std::printf("sqlserver-standin: instance %s, its Browser on UDP %s:%d\n",
                        options.instance.c_str(), listener.address().c_str(), browser->port());
        }
        server::Server server(listener, *engine, serverNameOf(machineName, options.instance), tls,
                              browser ? &*browser : nullptr);
        std::printf("sqlserver-standin: ready on %s:%d\n", listener.address().c_str(),
                    listener.port());
        std::fflush(stdout);
        server.run(stopFd.get());
        return 0;
    } catch (const StartupError& e) {
        return fail(e.what());
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
