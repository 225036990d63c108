#include "tds/ResponseWriter.h"

#include "tds/Packet.h"

#include <algorithm>

namespace standin::tds {

namespace {
// Enough to let a large result stream without holding it all, few enough writes for speed.
constexpr std::size_t sendThreshold = 64 * 1024;
} // namespace

void ResponseWriter::tokenWritten() {
    std::size_t body = packetSize_ - packetHeaderSize;
    std::size_t start = 0;
    // A full packet is cut only when more bytes follow it: the last one must carry the end.
    while (payload_.size() - start > body) {
        appendPacket(std::span<const std::uint8_t>(payload_.data() + start, body), false);
        start += body;
    }
    if (start > 0)
        payload_.erase(payload_.begin(), payload_.begin() + static_cast<std::ptrdiff_t>(start));
    packetized_ += start;
    if (out_.size() >= sendThreshold) {
        openMessagePartSent_ = true;
        sendPending();
    }
}

void ResponseWriter::endMessage() {
    tokenWritten();
    appendPacket(payload_, true);
    payload_.clear();
    packetId_ = 1;
    openMessagePartSent_ = false;
    packetized_ = 0;
    sendPending();
}

// The packet sent here may be shorter than the packet size although more follows: clients
// take each packet at the length its header gives.
void ResponseWriter::flush() {
    tokenWritten();
    if (!payload_.empty()) {
        appendPacket(payload_, false);
        packetized_ += payload_.size();
        payload_.clear();
    }
    openMessagePartSent_ = true;
    sendPending();
}

bool ResponseWriter::discardAfter(std::size_t mark) {
    if (mark >= packetized_) {
        payload_.resize(mark - packetized_);
        return true;
    }
    if (mark > 0 || openMessagePartSent_)
        return false;
    payload_.clear();
    out_.clear();
    packetId_ = 1;
    packetized_ = 0;
    return true;
}

void ResponseWriter::sendMessage(PacketType type, std::span<const std::uint8_t> payload) {
    const std::size_t bodySize = packetSize_ - packetHeaderSize;
    do {
        const std::size_t body = std::min(bodySize, payload.size());
        appendPacket(payload.first(body), body == payload.size(), type);
        payload = payload.subspan(body);
    } while (!payload.empty());
    packetId_ = 1;
    sendPending();
}

void ResponseWriter::appendPacket(std::span<const std::uint8_t> body, bool last, PacketType type) {
    ByteWriter packet(out_);
    packet.u8(static_cast<std::uint8_t>(type));
    packet.u8(last ? packet_status::endOfMessage : 0);
    packet.u16be(static_cast<std::uint16_t>(body.size() + packetHeaderSize));
    packet.u16be(spid_);
    packet.u8(packetId_++);
    packet.u8(0);
    packet.bytes(body);
}

void ResponseWriter::sendPending() {
    if (out_.empty())
        return;
    // Clear first: a transport that throws leaves the writer empty rather than half-sent.
    std::vector<std::uint8_t> sending;
    sending.swap(out_);
    transport_(sending);
    sending.clear();
    out_.swap(sending);
}

} // namespace standin::tds
