#pragma once

#include <QString>

// Opening a connection waits at most this long for the server.
inline constexpr int kConnectTimeoutSeconds = 15;
// A statement the server has not finished within this time is abandoned as a failure.
inline constexpr int kStatementTimeoutSeconds = 30;

// True for the maintenance statements that run without a time-out: DBCC CHECKDB,
// BACKUP DATABASE, RESTORE VERIFYONLY and RESTORE DATABASE, told by their first two
// words in any letter case and spacing.
bool runsWithoutTimeout(const QString& statement);

// The time-out in seconds for a statement (0: none), given the usual limit.
int statementTimeoutSeconds(const QString& statement, int usualSeconds);
