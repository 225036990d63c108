#pragma once

#include "DatabaseError.h"
#include "ServerAddress.h"

// A connect to "host\instance" that failed because the instance's port could not be had:
// its machine's SQL Server Browser did not answer for it, or it offers no TCP port. The
// driver's own message says only that the server is unavailable; this one says why and
// what the way out is.
class EInstanceNotFound : public EDatabaseError {
public:
    enum class Reason { BrowserSilent, NoTcpPort };

    EInstanceNotFound(const EDatabaseError& driverError, const ServerAddress& address,
                      Reason reason);

    const ServerAddress& address() const { return address_; }
    Reason reason() const { return reason_; }

private:
    ServerAddress address_;
    Reason reason_;
};

// After a failed connect: throws EInstanceNotFound when the address names an instance
// whose Browser does not give a TCP port for it, and returns otherwise.
void explainUnreachableInstance(const EDatabaseError& driverError, const ServerAddress& address);
