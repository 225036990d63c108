#include "StatementHandlers.h"
#include "maintenance/MaintenanceStatements.h"

namespace standin::engine {

// The one place the maintenance statements are carried out: engine/maintenance/.
void runMaintenance(const ExecutionContext& context, const sql::Statement& statement) {
    maintenance::executeMaintenanceStatement(context, statement);
}

} // namespace standin::engine
