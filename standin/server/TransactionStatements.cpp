#include "server/TransactionStatements.h"

#include "server/BracketedName.h"

namespace standin::server {

namespace {

std::string named(const std::string& statement, const std::string& name) {
    return name.empty() ? statement : statement + " " + bracketedName(name);
}

std::string beginStatement(const tds::TransactionBegin& begin) {
    static const char* const levels[] = {
        "", "READ UNCOMMITTED", "READ COMMITTED", "REPEATABLE READ", "SERIALIZABLE", "SNAPSHOT"};
    std::string text;
    if (begin.isolationLevel != 0)
        text =
            std::string("SET TRANSACTION ISOLATION LEVEL ") + levels[begin.isolationLevel] + "; ";
    return text + named("BEGIN TRANSACTION", begin.name);
}

} // namespace

std::optional<TransactionStatements>
transactionStatements(const tds::TransactionManagerRequest& request, bool inTransaction) {
    using tds::TransactionRequest;
    TransactionStatements statements;
    switch (request.type) {
    case TransactionRequest::Begin:
        break;
    case TransactionRequest::Commit:
        if (inTransaction)
            statements.end = "COMMIT TRANSACTION";
        break;
    case TransactionRequest::Rollback:
        if (inTransaction)
            statements.end = named("ROLLBACK TRANSACTION", request.name);
        break;
    case TransactionRequest::Save:
        statements.end = named("SAVE TRANSACTION", request.name);
        break;
    default:
        return std::nullopt;
    }
    if (request.begin)
        statements.begin = beginStatement(*request.begin);
    return statements;
}

} // namespace standin::server
