#include "tds/MessageAssembler.h"

#include "tds/ByteReader.h"
#include "tds/ProtocolError.h"

namespace standin::tds {

namespace {

bool knownRequestType(std::uint8_t type) {
    switch (static_cast<PacketType>(type)) {
    case PacketType::SqlBatch:
    case PacketType::Rpc:
    case PacketType::Attention:
    case PacketType::TransactionManager:
    case PacketType::Login7:
    case PacketType::Sspi:
    case PacketType::Prelogin:
        return true;
    default:
        return false;
    }
}

} // namespace

void MessageAssembler::feed(std::span<const std::uint8_t> bytes) {
    if (consumed_ > 0 && consumed_ == buffered_.size()) {
        buffered_.clear();
        consumed_ = 0;
    }
    buffered_.insert(buffered_.end(), bytes.begin(), bytes.end());
}

std::optional<Message> MessageAssembler::next() {
    for (;;) {
        std::span<const std::uint8_t> pending(buffered_.data() + consumed_,
                                              buffered_.size() - consumed_);
        if (pending.size() < packetHeaderSize)
            return std::nullopt;
        ByteReader header(pending);
        std::uint8_t type = header.u8();
        std::uint8_t status = header.u8();
        std::size_t length = header.u16be();
        if (!knownRequestType(type))
            throw ProtocolError("unknown packet type");
        if (length < packetHeaderSize || length > maxPacketSize)
            throw ProtocolError("packet length out of range");
        if (pending.size() < length)
            return std::nullopt;
        auto body = pending.subspan(packetHeaderSize, length - packetHeaderSize);
        consumed_ += length;

        if (!partial_) {
            partial_ = Message{static_cast<PacketType>(type), status, false, {}};
        } else if (static_cast<std::uint8_t>(partial_->type) != type) {
            throw ProtocolError("packet type changed inside a message");
        }
        if (partial_->payload.size() + body.size() > maxMessageSize_)
            throw ProtocolError("message too large");
        partial_->payload.insert(partial_->payload.end(), body.begin(), body.end());
        partial_->ignore = partial_->ignore || (status & packet_status::ignore) != 0;
        if (status & packet_status::endOfMessage) {
            std::optional<Message> complete = std::move(partial_);
            partial_.reset();
            return complete;
        }
    }
}

bool MessageAssembler::attentionWaiting() const {
    return consumed_ < buffered_.size() &&
           buffered_[consumed_] == static_cast<std::uint8_t>(PacketType::Attention);
}

std::vector<std::uint8_t> MessageAssembler::takeUnread() {
    std::vector<std::uint8_t> unread(buffered_.begin() + static_cast<std::ptrdiff_t>(consumed_),
                                     buffered_.end());
    buffered_.clear();
    consumed_ = 0;
    return unread;
}

} // namespace standin::tds
