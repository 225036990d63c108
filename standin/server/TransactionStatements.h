#pragma once

#include "tds/Requests.h"

#include <optional>
#include <string>

namespace standin::server {

// The statements a transaction manager request stands for, run as a client's own batch would
// run them, so that both answer alike. Each part runs only when the one before succeeded.
struct TransactionStatements {
    std::string end;   // COMMIT, ROLLBACK or SAVE; empty when there is nothing to end
    std::string begin; // the transaction to open; empty when none
};

// inTransaction: whether the session has one open. A commit or rollback without one succeeds
// quietly. Requests that are not held here (distributed transactions) give nothing.
std::optional<TransactionStatements>
transactionStatements(const tds::TransactionManagerRequest& request, bool inTransaction);

} // namespace standin::server
