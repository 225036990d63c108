#include "tds/Requests.h"

#include "common/AsciiCase.h"
#include "tds/ByteReader.h"
#include "tds/ProtocolError.h"
#include "tds/Utf16.h"

#include <algorithm>
#include <cctype>

namespace standin::tds {

namespace {

// Well-known procedure ids a client may send instead of a name.
constexpr const char* procIdNames[] = {"",
                                       "sp_cursor",
                                       "sp_cursoropen",
                                       "sp_cursorprepare",
                                       "sp_cursorexecute",
                                       "sp_cursorprepexec",
                                       "sp_cursorunprepare",
                                       "sp_cursorfetch",
                                       "sp_cursoroption",
                                       "sp_cursorclose",
                                       "sp_executesql",
                                       "sp_prepare",
                                       "sp_execute",
                                       "sp_prepexec",
                                       "sp_prepexecrpc",
                                       "sp_unprepare"};

// Between the calls of a request that carries more than one.
constexpr std::uint8_t batchSeparator72 = 0x80, batchSeparator = 0xFF;

void skipAllHeaders(ByteReader& in, TdsVersion version) {
    if (!hasWideFields(version))
        return;
    std::uint32_t total = in.u32le();
    if (total < 4)
        throw ProtocolError("ALL_HEADERS length too small");
    in.skip(total - 4);
}

// The flag of a commit or rollback that opens the next transaction at once.
constexpr std::uint8_t beginAfterwards = 0x01;
constexpr std::uint8_t highestIsolationLevel = 5; // snapshot

// A transaction's or savepoint's name: a length in bytes, then UTF-16LE.
std::string readTransactionName(ByteReader& in) {
    std::uint8_t length = in.u8();
    if (length % 2 != 0)
        throw ProtocolError("odd length of a transaction name");
    return utf16leToUtf8(in.bytes(length));
}

TransactionBegin readTransactionBegin(ByteReader& in) {
    TransactionBegin begin;
    begin.isolationLevel = in.u8();
    if (begin.isolationLevel > highestIsolationLevel)
        throw ProtocolError("unknown isolation level in a transaction request");
    begin.name = readTransactionName(in);
    return begin;
}

} // namespace

std::string parseSqlBatch(std::span<const std::uint8_t> payload, TdsVersion version) {
    ByteReader in(payload);
    skipAllHeaders(in, version);
    return utf16leToUtf8(in.rest());
}

RpcRequest parseRpc(std::span<const std::uint8_t> payload, TdsVersion version) {
    ByteReader in(payload);
    skipAllHeaders(in, version);
    RpcRequest request;
    std::uint16_t nameLength = in.u16le();
    if (nameLength == 0xFFFF) {
        std::uint16_t id = in.u16le();
        request.procedureName = id < std::size(procIdNames) ? procIdNames[id] : std::to_string(id);
    } else {
        request.procedureName = utf16leToUtf8(in.bytes(static_cast<std::size_t>(nameLength) * 2));
    }
    in.u16le(); // option flags
    while (in.remaining() > 0 && in.rest()[0] != batchSeparator72 && in.rest()[0] != batchSeparator)
        request.parameters.push_back(
            readRpcParameter(in, static_cast<int>(request.parameters.size()) + 1));
    return request;
}

SystemProcedure systemProcedureOf(const RpcRequest& request) {
    std::string name = asciiLower(request.procedureName);
    for (const char* schema : {"sys.", "dbo."})
        if (name.rfind(schema, 0) == 0)
            name.erase(0, 4);
    static const std::pair<const char*, SystemProcedure> known[] = {
        {"sp_executesql", SystemProcedure::ExecuteSql},
        {"sp_prepare", SystemProcedure::Prepare},
        {"sp_execute", SystemProcedure::Execute},
        {"sp_prepexec", SystemProcedure::PrepareExecute},
        {"sp_unprepare", SystemProcedure::Unprepare},
        {"sp_reset_connection", SystemProcedure::ResetConnection}};
    for (const auto& [knownName, procedure] : known)
        if (name == knownName)
            return procedure;
    return SystemProcedure::Other;
}

TransactionManagerRequest parseTransactionRequest(std::span<const std::uint8_t> payload,
                                                  TdsVersion version) {
    ByteReader in(payload);
    skipAllHeaders(in, version);
    TransactionManagerRequest request;
    request.type = static_cast<TransactionRequest>(in.u16le());
    switch (request.type) {
    case TransactionRequest::Begin:
        request.begin = readTransactionBegin(in);
        break;
    case TransactionRequest::Commit:
    case TransactionRequest::Rollback:
        request.name = readTransactionName(in);
        if (in.remaining() > 0 && (in.u8() & beginAfterwards) != 0)
            request.begin = readTransactionBegin(in);
        break;
    case TransactionRequest::Save:
        request.name = readTransactionName(in);
        break;
    default:
        break;
    }
    return request;
}

} // namespace standin::tds
