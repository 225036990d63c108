#include "UsableDatabase.h"

#include "Data.h"
#include "DatabaseError.h"

namespace {

// "Database '%s' cannot be opened because it is offline."
constexpr int databaseOffline = 942;
// "Database '%s' cannot be opened. It is in the middle of a restore."
constexpr int databaseBeingRestored = 927;

} // namespace

DatabaseAccess useDatabaseIfUsable(const QString& name) {
    try {
        UseDatabase(name);
        return DatabaseAccess::Usable;
    } catch (const EDatabaseError& error) {
        if (error.nativeError() != databaseOffline && error.nativeError() != databaseBeingRestored)
            throw;
        UseDatabase(QStringLiteral("master"));
        return error.nativeError() == databaseOffline ? DatabaseAccess::Offline
                                                      : DatabaseAccess::Restoring;
    }
}
