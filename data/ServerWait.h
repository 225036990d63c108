#pragma once

#include <functional>

// How the caller passes the time while the server works on a call (a connect or a
// statement). By default the call simply runs on the caller's thread; a window installs
// a wait that keeps it painting meanwhile. Either way the caller gets control back only
// when the call has ended, with its failure, if any, rethrown.
using ServerCall = std::function<void()>;
using ServerWait = std::function<void(const ServerCall&)>;

// An empty wait restores the default.
void setServerWait(ServerWait wait);
void waitForServer(const ServerCall& call);
