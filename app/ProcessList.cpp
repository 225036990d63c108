#include "ProcessList.h"

#include "Data.h"
#include "DatabaseError.h"
#include "MaintenanceStatements.h"

#include <vector>

namespace {

// "Process ID %d is not an active process ID."
constexpr int notAnActiveProcess = 6106;

} // namespace

void endProcessesOf(const QString& database) {
    UseDatabase(QStringLiteral("master"));
    OpenQuery(processLookupStatement(database));
    // Every id is read before the first kill, which changes the process list.
    std::vector<int> spids;
    if (DM->Query1.RecordCount() > 0) {
        DM->Query1.First();
        while (!DM->Query1.Eof()) {
            spids.push_back(DM->Query1.Fields(0).AsVariant().toInt());
            DM->Query1.Next();
        }
    }
    for (int spid : spids)
        endProcess(spid);
}

void endProcess(int spid) {
    try {
        ExecQuery(killStatement(spid));
    } catch (const EDatabaseError& error) {
        if (error.nativeError() != notAnActiveProcess)
            throw;
    }
}
