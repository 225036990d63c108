#include "ServerWait.h"

namespace {

ServerWait& installedWait() {
    static ServerWait wait;
    return wait;
}

} // namespace

void setServerWait(ServerWait wait) {
    installedWait() = std::move(wait);
}

void waitForServer(const ServerCall& call) {
    if (installedWait())
        installedWait()(call);
    else
        call();
}
