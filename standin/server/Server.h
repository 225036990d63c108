#pragma once

#include "engine/interface/Engine.h"
#include "server/AttentionWatcher.h"
#include "server/Browser.h"
#include "server/Connection.h"
#include "server/Listener.h"

#include <list>
#include <memory>
#include <thread>

namespace standin::server {

// Accepts connections and runs each on its own thread until a stop signal arrives, then
// cancels what runs, closes every connection and waits for their threads. A named
// instance's Browser answers on the same thread as the listener.
class Server {
public:
    Server(Listener& listener, Engine& engine, std::string serverName, const TlsServerContext& tls,
           Browser* browser = nullptr);
    ~Server();

    // Serves until stopFd (a signalfd for SIGINT and SIGTERM) becomes readable.
    void run(int stopFd);

private:
    struct Running {
        std::shared_ptr<Connection> connection;
        std::thread thread;
    };

    void accept();
    void reapFinished();
    void stopAll();

    Listener& listener_;
    Browser* browser_;
    Engine& engine_;
    std::string serverName_;
    const TlsServerContext& tls_;
    AttentionWatcher watcher_;
    std::list<Running> running_;
};

} // namespace standin::server
