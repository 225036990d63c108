#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// What the nightly backup does, from its settings file (INI):
//   [server]  address = host | host,port | host\instance   login = sa   password-file = ...
//             encryption = request | require | off   ca file = ...
//             check certificate hostname = yes | no
//   [backup]  folder = the server's path   databases = * | a, b   keep-days   keep-count
//             restore-test = yes | no
struct BackupSettings {
    QString address;
    // Empty for Windows authentication.
    QString login;
    QString passwordFile;
    // The driver's words: request (TLS whenever the server offers it), require, off.
    QString encryption = QStringLiteral("request");
    // The CA certificates the server's certificate must chain to; empty: not checked.
    QString caFile;
    // Whether the certificate must name the server as its address names it (with a CA file);
    // empty leaves the driver's default, yes.
    std::optional<bool> checkCertificateHostname;
    QString folder;
    // Empty for every database the product's registry lists.
    QStringList databases;
    int keepDays = 14;
    int keepCount = 3;
    bool restoreTest = false;
};

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads and checks the file; throws SettingsError naming the file, the line and what is
// wrong. Unknown sections and keys are errors too: a misspelt key would otherwise leave a
// setting at its default without a word.
BackupSettings readBackupSettings(const QString& path);
