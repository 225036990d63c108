#pragma once

#include "RecordSet.h"

#include <QString>
#include <optional>
#include <sql.h>

// Runs one statement text on an open connection and reads every result and message to
// the end before it returns. With keepRows, the rows of the first result that has
// columns are returned; without, or when no result has columns, nothing.
// timeoutSeconds 0 waits without limit. Throws EDatabaseError for the first error the
// statement produced, in whichever of its results it arrived.
std::optional<RecordSet> runStatement(SQLHDBC connection, const QString& text, int timeoutSeconds,
                                      bool keepRows);
