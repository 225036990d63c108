#include "server/Server.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace standin::server {

Server::Server(Listener& listener, Engine& engine, std::string serverName,
               const TlsServerContext& tls, Browser* browser)
    : listener_(listener), browser_(browser), engine_(engine), serverName_(std::move(serverName)),
      tls_(tls) {}

Server::~Server() {
    stopAll();
}

void Server::run(int stopFd) {
    for (;;) {
        pollfd fds[3] = {{listener_.fd(), POLLIN, 0},
                         {stopFd, POLLIN, 0},
                         {browser_ ? browser_->fd() : -1, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0)
            break;
        if (fds[0].revents & POLLIN)
            accept();
        if (fds[2].revents & POLLIN)
            browser_->serve();
        reapFinished();
    }
    listener_.close();
    stopAll();
}

void Server::accept() {
    UniqueFd client = listener_.accept();
    if (!client)
        return;
    auto connection =
        std::make_shared<Connection>(std::move(client), engine_, watcher_, serverName_, tls_);
    std::thread thread([connection] { connection->run(); });
    running_.push_back({std::move(connection), std::move(thread)});
}

void Server::reapFinished() {
    for (auto it = running_.begin(); it != running_.end();) {
        if (it->connection->finished()) {
            it->thread.join();
            it = running_.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::stopAll() {
    for (auto& r : running_)
        r.connection->stop();
    for (auto& r : running_)
        r.thread.join();
    running_.clear();
}

} // namespace standin::server
