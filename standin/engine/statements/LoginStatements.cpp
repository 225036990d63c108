#include "common/Messages.h"
#include "engine/statements/StatementHandlers.h"
#include "storage/PasswordPolicy.h"

namespace standin::engine {

// A new login is a member of no server role: it sees and may change only what every login
// may, its own session's state included.
void runCreateLogin(const ExecutionContext& context, const sql::CreateLogin& create) {
    if (!context.session.isSysadmin())
        throw SqlError(msg::noPermission());
    if (create.name.empty())
        throw SqlError(msg::emptyName());
    storage::Catalog& catalog = *context.server.catalog;
    if (catalog.findLogin(create.name))
        throw SqlError(msg::principalExists(create.name));
    if (create.checkPolicy && !storage::isStrongSaPassword(create.password))
        throw SqlError(msg::passwordTooSimple());
    try {
        catalog.addLogin(create.name, create.password);
    } catch (const storage::CatalogError&) {
        throw SqlError(msg::principalExists(create.name)); // another session was first
    }
    context.done();
}

} // namespace standin::engine
