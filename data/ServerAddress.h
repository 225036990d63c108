#pragma once

#include <QString>

// The server as users type it in step 1 and in the companion's settings: "host",
// "host,port" or "host\instance" (with ",port" too, when the port decides). ".", "(local)",
// "localhost" and an empty name mean this machine.
struct ServerAddress {
    // SQL Server's own port, where a default instance listens when no port is typed.
    static constexpr int kDefaultPort = 1433;

    QString host;
    // The typed port, 0 when none was typed.
    int port = 0;
    // The named instance, empty for the default instance. A typed port wins over it, as
    // with SQL Server's own clients.
    QString instance;

    // Throws EDatabaseError for a port that is not a number from 1 to 65535.
    static ServerAddress parse(const QString& dataSource);

    // Whether the instance's port must be asked of the SQL Server Browser on its machine.
    bool needsBrowser() const { return port == 0 && !instance.isEmpty(); }
    // The port to connect to: the typed one, or SQL Server's default for a server named
    // without port and instance; 0 when the Browser tells it.
    int connectPort() const;
};
