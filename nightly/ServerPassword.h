#pragma once

#include "BackupSettings.h"

#include <QString>
#include <stdexcept>

class PasswordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The login's password: the first line of the password file when the settings name one,
// otherwise MSSQL_SA_PASSWORD. Never taken from the command line, where every user of the
// machine can read it. A password file that others than its owner may read or change is
// refused, as is one that cannot be read; either throws PasswordError saying why.
QString serverPassword(const BackupSettings& settings);
