#pragma once

#include "tds/TdsVersion.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace standin::tds {

// The SQL text of a batch request (UTF-8), after the ALL_HEADERS block when the version
// has one. Throws ProtocolError.
std::string parseSqlBatch(std::span<const std::uint8_t> payload, TdsVersion version);

// A remote procedure call, reduced to what the server supports: sp_executesql with its
// statement text.
struct RpcRequest {
    std::string procedureName;            // by name, or the well-known name of its id
    std::optional<std::string> statement; // sp_executesql's first parameter, when NVARCHAR/NCHAR
};
RpcRequest parseRpc(std::span<const std::uint8_t> payload, TdsVersion version);
bool isExecuteSql(const RpcRequest& request);

enum class TransactionRequest : std::uint16_t {
    GetDtcAddress = 0,
    Propagate = 1,
    Begin = 5,
    Promote = 6,
    Commit = 7,
    Rollback = 8,
    Save = 9,
};
struct TransactionManagerRequest {
    TransactionRequest type = TransactionRequest::Begin;
    bool beginNew = false; // commit or rollback that opens the next transaction at once
};
TransactionManagerRequest parseTransactionRequest(std::span<const std::uint8_t> payload,
                                                  TdsVersion version);

} // namespace standin::tds
