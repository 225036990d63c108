#pragma once

#include "BackupSettings.h"

#include <QTemporaryDir>

// The companion's encryption settings, given to the FreeTDS driver for its one connection.
// The driver takes "Encryption" in a connection string, but "ca file" and "check certificate
// hostname" only from freetds.conf, and it reads freetds.conf only for a server named by a
// section of it. So the companion writes a freetds.conf of its own, with a section named as
// the server's host (the data layer then connects through that section), and points
// FREETDSCONF at it for its own process alone: the window and every other program keep the
// machine's file. The machine's own lines for that server ([global] and its section, e.g.
// "enable tls v1 = yes" for an old server) are carried over first; the settings' lines
// follow and so win.
class DriverSettings {
public:
    explicit DriverSettings(const BackupSettings& settings);
    ~DriverSettings();
    DriverSettings(const DriverSettings&) = delete;
    DriverSettings& operator=(const DriverSettings&) = delete;

    // The file written, which FREETDSCONF names while this object lives.
    QString file() const;

private:
    QTemporaryDir folder_;
    QByteArray previous_;
};

// The freetds.conf text for the settings' server: the machine's lines for it, then the
// settings' own.
QString driverSettingsText(const BackupSettings& settings);
