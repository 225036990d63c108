#pragma once

#include "RecordSet.h"

#include <QString>
#include <optional>
#include <sql.h>

// Sets the time-out of the statements run on a statement handle; 0 waits without limit.
void setStatementTimeout(SQLHSTMT stmt, int seconds);

// Runs one statement text on a statement handle of an open connection and reads every
// result and message to the end before it returns. With keepRows, the rows of the first
// result that has columns are returned; without, or when no result has columns, nothing.
// Throws EDatabaseError for the first error the statement produced, in whichever of its
// results it arrived. The handle is ready for the next statement afterwards.
std::optional<RecordSet> runStatement(SQLHSTMT stmt, const QString& text, bool keepRows);
