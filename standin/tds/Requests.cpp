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
constexpr std::uint16_t procIdExecuteSql = 10;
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

constexpr std::uint8_t nvarcharType = 0xE7, ncharType = 0xEF;
constexpr std::uint16_t plpMarker = 0xFFFF;

void skipAllHeaders(ByteReader& in, TdsVersion version) {
    if (!hasWideFields(version))
        return;
    std::uint32_t total = in.u32le();
    if (total < 4)
        throw ProtocolError("ALL_HEADERS length too small");
    in.skip(total - 4);
}

// A PLP value: total length, then chunks each with its own length, ending with a zero one.
std::string readPlpText(ByteReader& in) {
    std::uint64_t total = in.u64le();
    std::vector<std::uint8_t> bytes;
    if (total == ~0ULL) // PLP NULL
        return {};
    for (;;) {
        std::uint32_t chunk = in.u32le();
        if (chunk == 0)
            break;
        auto data = in.bytes(chunk);
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    return utf16leToUtf8(bytes);
}

std::optional<std::string> readStatementParameter(ByteReader& in) {
    std::uint8_t nameLength = in.u8();
    in.skip(static_cast<std::size_t>(nameLength) * 2);
    in.u8(); // status flags
    std::uint8_t type = in.u8();
    if (type != nvarcharType && type != ncharType)
        return std::nullopt;
    std::uint16_t maxLength = in.u16le();
    in.skip(5); // collation
    if (maxLength == plpMarker)
        return readPlpText(in);
    std::uint16_t length = in.u16le();
    if (length == 0xFFFF)
        return std::string();
    return utf16leToUtf8(in.bytes(length));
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
    if (isExecuteSql(request) && in.remaining() > 0)
        request.statement = readStatementParameter(in);
    return request;
}

bool isExecuteSql(const RpcRequest& request) {
    const std::string name = asciiLower(request.procedureName);
    return name == procIdNames[procIdExecuteSql] || name == "sys.sp_executesql" ||
           name == "dbo.sp_executesql";
}

TransactionManagerRequest parseTransactionRequest(std::span<const std::uint8_t> payload,
                                                  TdsVersion version) {
    ByteReader in(payload);
    skipAllHeaders(in, version);
    TransactionManagerRequest request;
    request.type = static_cast<TransactionRequest>(in.u16le());
    if (request.type == TransactionRequest::Commit ||
        request.type == TransactionRequest::Rollback) {
        in.skip(static_cast<std::size_t>(in.u8()) * 2); // transaction name, B_VARCHAR
        request.beginNew = in.remaining() > 0 && (in.u8() & 0x01) != 0;
    }
    return request;
}

} // namespace standin::tds
