#pragma once

#include "common/SqlMessage.h"
#include "common/Value.h"
#include "engine/interface/ProtocolRelease.h"
#include "tds/ByteWriter.h"
#include "tds/TdsVersion.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace standin::tds {

enum class DoneToken : std::uint8_t { Done = 0xFD, DoneProc = 0xFE, DoneInProc = 0xFF };

namespace done_status {
constexpr std::uint16_t more = 0x0001;
constexpr std::uint16_t error = 0x0002;
constexpr std::uint16_t inTransaction = 0x0004;
constexpr std::uint16_t countValid = 0x0010;
constexpr std::uint16_t attention = 0x0020;
constexpr std::uint16_t serverError = 0x0100;
} // namespace done_status

struct Done {
    DoneToken token = DoneToken::Done;
    std::uint16_t status = 0;
    std::uint16_t command = 0;
    std::uint64_t rowCount = 0;
};

enum class EnvChange : std::uint8_t {
    Database = 1,
    Language = 2,
    PacketSize = 4,
    Collation = 7,
    BeginTransaction = 8,
    CommitTransaction = 9,
    RollbackTransaction = 10,
    ResetConnectionAck = 18,
};

// An output parameter's value after a procedure call.
struct ReturnValue {
    std::uint16_t ordinal = 0; // the parameter's place in the call
    std::string name;          // with the @
    SqlType type;
    Value value;
};

// Token encoders. Field widths follow the connection's protocol version.
class TokenEncoder {
public:
    TokenEncoder(TdsVersion version, std::string serverName)
        : version_(version), serverName_(std::move(serverName)) {}

    void done(ByteWriter& out, const Done& done) const;
    // ERROR for severity above 10, INFO otherwise.
    void message(ByteWriter& out, const SqlMessage& message) const;
    // ENVCHANGE with text values (database, language, packet size).
    void envChange(ByteWriter& out, EnvChange type, std::string_view newValue,
                   std::string_view oldValue) const;
    // ENVCHANGE with binary values (collation, transactions, reset acknowledgement).
    void envChangeBytes(ByteWriter& out, EnvChange type, std::span<const std::uint8_t> newValue,
                        std::span<const std::uint8_t> oldValue) const;
    // The session's TDS version and the release's program version.
    void loginAck(ByteWriter& out, std::string_view programName,
                  const ProtocolRelease& release) const;
    void returnStatus(ByteWriter& out, std::int32_t status) const;
    void returnValue(ByteWriter& out, const ReturnValue& value) const;
    void columnMetadata(ByteWriter& out, const std::vector<ColumnInfo>& columns) const;
    void row(ByteWriter& out, const std::vector<ColumnInfo>& columns, const Row& row) const;

    TdsVersion version() const { return version_; }

private:
    TdsVersion version_;
    std::string serverName_;
};

} // namespace standin::tds
