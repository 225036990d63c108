#pragma once

#include <QString>
#include <functional>

// A progress bar on the terminal while a long statement runs: after a second, the server's
// percentage for the statement's session (read on a second connection) and the time
// elapsed, redrawn in place and wiped at the end. Off unless turned on, as it must be only
// when the output is a terminal.
void showTerminalProgress(bool on);

// Runs the statement call under the bar, labelled e.g. "tvx_cy backup".
void withTerminalProgress(const QString& label, const std::function<void()>& statement);
