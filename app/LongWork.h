#pragma once

#include <QString>
#include <functional>

// The step-3 work that may run for minutes on a large database.
enum class LongWork { Check, Backup, Verification, Restore };

enum class WorkEnd { Done, Failed, Stopped };

// Runs the work's one statement on the data module's connection (the call given). Work
// that lasts longer than a second gets the progress window, its figures read from the
// server on a second connection, until the statement ends; a check and a verification can
// be stopped from there. Stopped means the user stopped it and the server did not finish
// first; any other failure is Failed.
WorkEnd runLongWork(LongWork work, const QString& subject, const std::function<void()>& statement);
