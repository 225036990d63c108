#pragma once

#include <QString>
#include <optional>

// Asks a SQL Server which TLS version it encrypts a login with when the client allows
// every version down to TLS 1.0: a PRELOGIN asking for encryption, then a TLS handshake
// carried in PRELOGIN packets, as a driver starts its login; nothing of a login is sent.
// The client side is OpenSSL at security level 0, so that OpenSSL 3's own refusal of
// TLS 1.0/1.1 does not hide what the server speaks.

// The version the handshake was completed at (0x0301 TLS 1.0 ... 0x0304 TLS 1.3); empty
// when the server could not be reached, offers no encryption, or no handshake was completed.
std::optional<int> negotiatedTlsVersion(const QString& host, int port,
                                        int timeoutMilliseconds = 3000);

// "TLS 1.0" for 0x0301 and so on.
QString tlsVersionName(int version);
