#pragma once

#include "OdbcHandle.h"

#include <QString>

// The steps every connection of the layer takes to the server, whichever thread waits.

// An ODBC 3 environment.
OdbcHandle newOdbcEnvironment();
// A connection handle under the environment whose connect gives up after the time-out.
OdbcHandle newOdbcConnection(const OdbcHandle& environment, int timeoutSeconds);
// Connects the handle with a FreeTDS connection string, never prompting for a login.
void connectOdbc(const OdbcHandle& connection, const QString& odbcConnectionText);
