#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpSocket>
#include <optional>

// A TCP connection to a SQL Server that goes no further than PRELOGIN, as a driver starts its
// login: the client's PRELOGIN asking for encryption, then the TLS handshake's flights, each
// carried whole in one PRELOGIN message both ways. Nothing of a login is ever sent.
class PreloginChannel {
public:
    PreloginChannel(const QString& host, int port, int timeoutMilliseconds);

    // Sends the PRELOGIN asking for encryption; whether the server answered that it
    // encrypts (the login at least), so that a handshake may follow.
    bool askForEncryption();

    // One PRELOGIN message each way: a handshake flight to the server, and the server's
    // next one (empty when it did not come whole in time).
    bool send(const QByteArray& payload);
    std::optional<QByteArray> receive();

private:
    std::optional<QByteArray> receiveBytes(qint64 size);

    QTcpSocket socket_;
    int timeout_;
    bool connected_ = false;
};
