#pragma once

#include "tds/RpcParameters.h"
#include "tds/TdsVersion.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace standin::tds {

// The SQL text of a batch request (UTF-8), after the ALL_HEADERS block when the version
// has one. Throws ProtocolError.
std::string parseSqlBatch(std::span<const std::uint8_t> payload, TdsVersion version);

// A remote procedure call: the procedure and its parameters in order. Only the first call
// of a request is read.
struct RpcRequest {
    std::string procedureName; // by name, or the well-known name of its id
    std::vector<RpcParameter> parameters;
};
// Throws ProtocolError for malformed bytes, SqlError for a parameter type not held here.
RpcRequest parseRpc(std::span<const std::uint8_t> payload, TdsVersion version);

// The procedures the server answers itself, by any of the names a client uses for them.
enum class SystemProcedure {
    ExecuteSql,
    Prepare,
    Execute,
    PrepareExecute,
    Unprepare,
    ResetConnection,
    Other
};
SystemProcedure systemProcedureOf(const RpcRequest& request);

enum class TransactionRequest : std::uint16_t {
    GetDtcAddress = 0,
    Propagate = 1,
    Begin = 5,
    Promote = 6,
    Commit = 7,
    Rollback = 8,
    Save = 9,
};
// A transaction to open: its isolation level (0 keeps the session's, 1 read uncommitted up
// to 5 snapshot) and its name.
struct TransactionBegin {
    std::uint8_t isolationLevel = 0;
    std::string name;
};
struct TransactionManagerRequest {
    TransactionRequest type = TransactionRequest::Begin;
    std::string name; // commit, rollback, save: the transaction's or savepoint's name
    // Begin, or the commit or rollback that opens the next transaction at once.
    std::optional<TransactionBegin> begin;
};
TransactionManagerRequest parseTransactionRequest(std::span<const std::uint8_t> payload,
                                                  TdsVersion version);

} // namespace standin::tds
