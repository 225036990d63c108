#pragma once

#include <cstddef>
#include <cstdint>

namespace standin::tds {

// Packet header: type, status, length (big-endian, header included), SPID (big-endian),
// packet id, window.
constexpr std::size_t packetHeaderSize = 8;
// The largest packet size a client may negotiate; also the smallest.
constexpr std::size_t maxPacketSize = 32767;
constexpr std::size_t minPacketSize = 512;
// What every connection uses until the login response says otherwise.
constexpr std::size_t initialPacketSize = 4096;

enum class PacketType : std::uint8_t {
    SqlBatch = 0x01,
    Rpc = 0x03,
    Response = 0x04,
    Attention = 0x06,
    TransactionManager = 0x0E,
    Login7 = 0x10,
    Sspi = 0x11,
    Prelogin = 0x12,
};

namespace packet_status {
constexpr std::uint8_t endOfMessage = 0x01;
constexpr std::uint8_t ignore = 0x02;
constexpr std::uint8_t resetConnection = 0x08;
constexpr std::uint8_t resetConnectionKeepTransaction = 0x10;
} // namespace packet_status

} // namespace standin::tds
