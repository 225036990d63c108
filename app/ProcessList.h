#pragma once

#include <QString>

// The process list: makes master current and ends every user session connected to the
// database, each once. Its failures are not caught: they reach the default error box.
void endProcessesOf(const QString& database);

// Ends one session with a kill statement. A session that ended on its own between the lookup
// and its kill is what the kill was for: that is no failure. Every other refusal is raised.
void endProcess(int spid);
