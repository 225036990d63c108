#pragma once

#include <QString>

// The connection text handed to the data-access layer: six keyword=value pairs joined by
// semicolons. The values given here are trimmed already; each is written by the
// connection-text quoting rule.

// Windows authentication: the user is always sa and there is no Password pair.
QString windowsConnectionText(const QString& server);

// SQL Server authentication with the given login and password.
QString sqlServerConnectionText(const QString& server, const QString& user,
                                const QString& password);
