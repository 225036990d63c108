#pragma once

#include "tds/Packet.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace standin::tds {

// One client request, put together from its packets.
struct Message {
    PacketType type = PacketType::SqlBatch;
    std::uint8_t firstStatus = 0; // reset-connection bits live on the first packet
    bool ignore = false;          // the client asked to discard this request
    std::vector<std::uint8_t> payload;
};

// Reassembles messages from the bytes of a connection. Packets that claim impossible
// lengths, change type inside a message or grow a message beyond the limit throw
// ProtocolError.
class MessageAssembler {
public:
    explicit MessageAssembler(std::size_t maxMessageSize = 16 * 1024 * 1024)
        : maxMessageSize_(maxMessageSize) {}

    void feed(std::span<const std::uint8_t> bytes);
    // The next complete message, if the bytes fed so far hold one.
    std::optional<Message> next();

    // Whether bytes fed but not yet taken start with an ATTENTION packet.
    bool attentionWaiting() const;
    bool empty() const { return buffered_.size() == consumed_; }
    // The bytes fed that no message has taken, taken out: what follows a change of framing,
    // such as the first TLS record behind a handshake's last PRELOGIN packet.
    std::vector<std::uint8_t> takeUnread();

private:
    std::vector<std::uint8_t> buffered_;
    std::size_t consumed_ = 0;
    std::optional<Message> partial_;
    std::size_t maxMessageSize_;
};

} // namespace standin::tds
