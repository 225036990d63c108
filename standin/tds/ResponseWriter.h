#pragma once

#include "tds/ByteWriter.h"
#include "tds/Packet.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace standin::tds {

// Builds the server's reply messages: tokens are appended to the open message, which is cut
// into packets of the negotiated size as it grows (end-of-message only on the last one),
// each header carrying the session's SPID. Bytes go out in large writes: when a good deal
// is pending and when a message ends.
class ResponseWriter {
public:
    using Transport = std::function<void(std::span<const std::uint8_t>)>;

    explicit ResponseWriter(Transport transport) : transport_(std::move(transport)) {}

    void setPacketSize(std::size_t size) { packetSize_ = size; }
    std::size_t packetSize() const { return packetSize_; }
    void setSpid(std::uint16_t spid) { spid_ = spid; }

    // Where tokens are written; call tokenWritten() after each one.
    ByteWriter tokens() { return ByteWriter(payload_); }
    void tokenWritten();
    // The open message's size, to take back a token that failed halfway.
    std::size_t mark() const { return payload_.size(); }
    void rewind(std::size_t mark) { payload_.resize(mark); }
    // Sends what is left as the message's last packet.
    void endMessage();
    // Sends what the open message holds so far; the message goes on in later packets.
    void flush();
    // Sends a whole message of another type in packets of its own, e.g. a TLS handshake's
    // flight in PRELOGIN packets; nothing may be open.
    void sendMessage(PacketType type, std::span<const std::uint8_t> payload);
    // How much the open message holds so far, a mark for discardAfter().
    std::size_t written() const { return packetized_ + payload_.size(); }
    // Forgets what the open message holds after the mark: possible while it has not been cut
    // into packets yet, and for the whole message while none of it has gone out. False, with
    // nothing forgotten, otherwise.
    bool discardAfter(std::size_t mark);

private:
    void appendPacket(std::span<const std::uint8_t> body, bool last,
                      PacketType type = PacketType::Response);
    void sendPending();

    Transport transport_;
    std::vector<std::uint8_t> payload_; // the open packet's body, possibly more than one
    std::vector<std::uint8_t> out_;     // whole packets waiting to be sent
    std::size_t packetSize_ = 4096;
    std::uint16_t spid_ = 0;
    std::uint8_t packetId_ = 1;
    bool openMessagePartSent_ = false;
    std::size_t packetized_ = 0; // of the open message's bytes, those cut into packets
};

} // namespace standin::tds
