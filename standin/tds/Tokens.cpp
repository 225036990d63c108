#include "tds/Tokens.h"

#include "tds/TypeEncoding.h"
#include "tds/Utf16.h"

namespace standin::tds {

namespace {

enum TokenType : std::uint8_t {
    ReturnStatus = 0x79,
    ReturnValueToken = 0xAC,
    ColMetadata = 0x81,
    Error = 0xAA,
    Info = 0xAB,
    LoginAck = 0xAD,
    RowToken = 0xD1,
    EnvChangeToken = 0xE3,
};

// SQL Server sends at most 2,047 characters of a message; a longer one keeps its first
// 2,044 and ends in "..." to show the cut. That also keeps the token's length in range.
constexpr std::size_t longestMessage = 2047;
constexpr std::size_t keptOfLongMessage = 2044;

void messageText(ByteWriter& out, std::string_view text) {
    if (utf16Length(text) <= longestMessage) {
        out.usVarChar(text);
        return;
    }
    std::size_t count = out.placeholderU16();
    std::size_t units = out.utf16(text, keptOfLongMessage);
    units += out.utf16("...");
    out.setU16le(count, static_cast<std::uint16_t>(units));
}

} // namespace

void TokenEncoder::done(ByteWriter& out, const Done& done) const {
    out.u8(static_cast<std::uint8_t>(done.token));
    out.u16le(done.status);
    out.u16le(done.command);
    if (hasWideFields(version_))
        out.u64le(done.rowCount);
    else
        out.u32le(static_cast<std::uint32_t>(done.rowCount));
}

void TokenEncoder::message(ByteWriter& out, const SqlMessage& message) const {
    out.u8(message.isError() ? Error : Info);
    std::size_t length = out.placeholderU16();
    out.u32le(static_cast<std::uint32_t>(message.number));
    out.u8(static_cast<std::uint8_t>(message.state));
    out.u8(static_cast<std::uint8_t>(message.severity));
    messageText(out, message.text);
    out.bVarChar(serverName_);
    out.bVarChar(message.procedure);
    if (hasWideFields(version_))
        out.u32le(static_cast<std::uint32_t>(message.line));
    else
        out.u16le(static_cast<std::uint16_t>(message.line));
    out.patchU16(length);
}

void TokenEncoder::envChange(ByteWriter& out, EnvChange type, std::string_view newValue,
                             std::string_view oldValue) const {
    out.u8(EnvChangeToken);
    std::size_t length = out.placeholderU16();
    out.u8(static_cast<std::uint8_t>(type));
    out.bVarChar(newValue);
    out.bVarChar(oldValue);
    out.patchU16(length);
}

void TokenEncoder::envChangeBytes(ByteWriter& out, EnvChange type,
                                  std::span<const std::uint8_t> newValue,
                                  std::span<const std::uint8_t> oldValue) const {
    out.u8(EnvChangeToken);
    std::size_t length = out.placeholderU16();
    out.u8(static_cast<std::uint8_t>(type));
    out.u8(static_cast<std::uint8_t>(newValue.size()));
    out.bytes(newValue);
    out.u8(static_cast<std::uint8_t>(oldValue.size()));
    out.bytes(oldValue);
    out.patchU16(length);
}

void TokenEncoder::loginAck(ByteWriter& out, std::string_view programName,
                            const ProtocolRelease& release) const {
    out.u8(LoginAck);
    std::size_t length = out.placeholderU16();
    out.u8(1); // interface: SQL
    out.u32be(static_cast<std::uint32_t>(version_));
    out.bVarChar(programName);
    out.u8(release.major);
    out.u8(release.minor);
    out.u16be(release.build);
    out.patchU16(length);
}

void TokenEncoder::returnStatus(ByteWriter& out, std::int32_t status) const {
    out.u8(ReturnStatus);
    out.u32le(static_cast<std::uint32_t>(status));
}

void TokenEncoder::returnValue(ByteWriter& out, const ReturnValue& value) const {
    out.u8(ReturnValueToken);
    out.u16le(value.ordinal);
    out.bVarChar(value.name);
    out.u8(0x01); // the value of an output parameter
    if (hasWideFields(version_))
        out.u32le(0); // UserType
    else
        out.u16le(0);
    out.u16le(0x0001); // nullable
    writeTypeInfo(out, value.type, version_);
    writeValue(out, value.type, value.value, version_);
}

void TokenEncoder::columnMetadata(ByteWriter& out, const std::vector<ColumnInfo>& columns) const {
    out.u8(ColMetadata);
    out.u16le(static_cast<std::uint16_t>(columns.size()));
    for (const auto& column : columns) {
        if (hasWideFields(version_))
            out.u32le(0); // UserType
        else
            out.u16le(0);
        out.u16le(column.nullable ? 0x0001 : 0x0000);
        writeTypeInfo(out, column.type, version_);
        out.bVarChar(column.name);
    }
}

void TokenEncoder::row(ByteWriter& out, const std::vector<ColumnInfo>& columns,
                       const Row& row) const {
    out.u8(RowToken);
    for (std::size_t c = 0; c < columns.size(); ++c)
        writeValue(out, columns[c].type, c < row.size() ? row[c] : Value{Null{}}, version_);
}

} // namespace standin::tds
