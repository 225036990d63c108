#pragma once

#include "DatabaseError.h"
#include "ServerAddress.h"

// A connect that failed because the server encrypts logins only with TLS 1.0 or 1.1 (SQL
// Server 2008 R2 and older without their TLS 1.2 updates, or on a Windows that lacks it),
// which the driver on this machine refuses by default. The driver's own message says only
// that the connection failed; this one says why and what the two ways out are.
class EOldTlsServer : public EDatabaseError {
public:
    EOldTlsServer(const EDatabaseError& driverError, const ServerAddress& address, int tlsVersion);

    const ServerAddress& address() const { return address_; }
    // The newest version the server completed a handshake at (0x0301 TLS 1.0, 0x0302 TLS 1.1).
    int tlsVersion() const { return tlsVersion_; }

private:
    ServerAddress address_;
    int tlsVersion_;
};

// The freetds.conf section that lets the driver use the old protocol with this one server,
// its lines joined by blanks: "[SHOP-PC] host = SHOP-PC enable tls v1 = yes". A named instance
// is given in the section, as the tool then connects through it.
QString oldTlsSection(const ServerAddress& address);

// After a failed connect: throws EOldTlsServer when the driver could not even reach a
// login and the server turns out to speak only a TLS older than 1.2; returns otherwise.
void explainOldTlsServer(const EDatabaseError& driverError, const ServerAddress& address);
