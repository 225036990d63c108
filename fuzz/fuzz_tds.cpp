// Feeds arbitrary bytes to everything that decodes client input: packet reassembly, then
// each complete message to the decoder of its type, at both field-width generations.
// Only ProtocolError (and SqlError from value encoding) may come out; anything else, a crash
// or a sanitizer report is a finding.
#include "common/SqlMessage.h"
#include "tds/Login7.h"
#include "tds/MessageAssembler.h"
#include "tds/Prelogin.h"
#include "tds/ProtocolError.h"
#include "tds/Requests.h"
#include "tds/TypeEncoding.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

using namespace standin;
using namespace standin::tds;

namespace {

void decode(const Message& message, TdsVersion version) {
    switch (message.type) {
    case PacketType::Prelogin:
        buildPreloginReply(parsePrelogin(message.payload), ProtocolRelease{},
                           Encryption::NotSupported);
        break;
    case PacketType::Login7:
        parseLogin7(message.payload);
        break;
    case PacketType::SqlBatch:
        parseSqlBatch(message.payload, version);
        break;
    case PacketType::Rpc:
        parseRpc(message.payload, version);
        break;
    case PacketType::TransactionManager:
        parseTransactionRequest(message.payload, version);
        break;
    default:
        break;
    }
}

// Value texts the engine hands over are parsed again when encoded; they must never misbehave.
void encodeAsValues(std::span<const std::uint8_t> bytes) {
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::uint8_t> out;
    ByteWriter writer(out);
    for (SqlType type :
         {SqlType{TypeId::Decimal, 0, 38, 10}, SqlType{TypeId::Decimal, 0, 5, 2},
          SqlType{TypeId::Money}, SqlType{TypeId::DateTime}, SqlType{TypeId::NVarChar, 10},
          SqlType{TypeId::Int}, SqlType{TypeId::UniqueIdentifier}}) {
        try {
            writeValue(writer, type, Value{text}, TdsVersion::V7_4);
        } catch (const SqlError&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    TdsVersion version = data[0] & 1 ? TdsVersion::V7_4 : TdsVersion::V7_1;
    std::size_t chunk = 1 + data[1] % 64; // how the bytes arrive from the socket
    std::span<const std::uint8_t> input(data + 2, size - 2);
    MessageAssembler assembler(1 << 20);
    try {
        for (std::size_t at = 0; at < input.size(); at += chunk) {
            assembler.feed(input.subspan(at, std::min(chunk, input.size() - at)));
            while (auto message = assembler.next()) {
                try {
                    decode(*message, version);
                } catch (const ProtocolError&) {
                } catch (const SqlError&) { // an RPC parameter of a type not held here
                }
            }
        }
    } catch (const ProtocolError&) {
    }
    encodeAsValues(input.first(std::min<std::size_t>(input.size(), 64)));
    return 0;
}
