#include "RawTdsClient.h"

#include "tds/ByteReader.h"
#include "tds/Utf16.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tdstest {

using standin::tds::ByteReader;

namespace {

void put16le(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32le(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16le(out, v & 0xFFFF);
    put16le(out, v >> 16);
}

std::string readBVarChar(ByteReader& in) {
    std::size_t chars = in.u8();
    return standin::tds::utf16leToUtf8(in.bytes(chars * 2));
}

struct Column {
    std::uint8_t type;
};

std::string readValue(ByteReader& in, const Column& column) {
    bool character = column.type == 0xE7 || column.type == 0xEF;
    if (character) {
        std::uint16_t length = in.u16le();
        if (length == 0xFFFF)
            return "NULL";
        return standin::tds::utf16leToUtf8(in.bytes(length));
    }
    std::uint8_t length = in.u8();
    if (length == 0)
        return "NULL";
    auto bytes = in.bytes(length);
    if (column.type == 0x26 || column.type == 0x68) {
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < length; ++k)
            bits |= static_cast<std::uint64_t>(bytes[k]) << (8 * k);
        int shift = 64 - 8 * length;
        return std::to_string(static_cast<std::int64_t>(bits << shift) >> shift);
    }
    std::string hex;
    for (auto b : bytes)
        hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    return hex;
}

std::vector<Token> decodeTokens(std::span<const std::uint8_t> payload, bool wide) {
    std::vector<Token> tokens;
    std::vector<Column> columns;
    ByteReader in(payload);
    while (in.remaining() > 0) {
        Token t;
        t.type = in.u8();
        switch (t.type) {
        case token::colMetadata: {
            columns.clear();
            std::uint16_t count = in.u16le();
            for (std::uint16_t c = 0; c < count; ++c) {
                in.skip((wide ? 4 : 2) + 2); // user type, flags
                Column column{in.u8()};
                if (column.type == 0xE7 || column.type == 0xEF)
                    in.skip(2 + 5);
                else if (column.type == 0x6A || column.type == 0x6C)
                    in.skip(3);
                else
                    in.skip(1);
                readBVarChar(in);
                columns.push_back(column);
            }
            break;
        }
        case token::row:
            for (const auto& column : columns)
                t.values.push_back(readValue(in, column));
            break;
        case token::error:
        case token::info: {
            ByteReader body(in.bytes(in.u16le()));
            t.number = body.u32le();
            body.skip(1); // state
            t.severity = body.u8();
            t.text = standin::tds::utf16leToUtf8(body.bytes(body.u16le() * 2u));
            break;
        }
        case token::envChange: {
            ByteReader body(in.bytes(in.u16le()));
            t.envType = body.u8();
            if (t.envType == 1 || t.envType == 2 || t.envType == 4)
                t.text = readBVarChar(body);
            break;
        }
        case token::loginAck: {
            ByteReader body(in.bytes(in.u16le()));
            body.u8(); // interface
            t.number = body.u32be();
            break;
        }
        case token::returnStatus:
            in.skip(4);
            break;
        case token::done:
        case token::doneProc:
        case token::doneInProc:
            t.doneStatus = in.u16le();
            in.skip(2);
            t.rowCount = wide ? in.u64le() : in.u32le();
            break;
        default:
            throw std::runtime_error("unknown token " + std::to_string(t.type));
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

} // namespace

std::vector<int> Reply::errorNumbers() const {
    std::vector<int> numbers;
    for (const auto& t : tokens)
        if (t.type == token::error)
            numbers.push_back(static_cast<int>(t.number));
    return numbers;
}

const Token* Reply::find(std::uint8_t type) const {
    for (const auto& t : tokens)
        if (t.type == type)
            return &t;
    return nullptr;
}

const Token& Reply::lastDone() const {
    if (tokens.empty())
        throw std::runtime_error("empty reply");
    return tokens.back();
}

std::vector<std::uint8_t> utf16le(const std::string& utf8) {
    std::vector<std::uint8_t> out;
    standin::tds::appendUtf16le(out, utf8);
    return out;
}

RawTdsClient::RawTdsClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
        throw std::runtime_error("cannot connect");
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

RawTdsClient::~RawTdsClient() {
    ::close(fd_);
}

void RawTdsClient::sendRaw(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send failed");
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

void RawTdsClient::sendMessage(std::uint8_t type, std::span<const std::uint8_t> payload,
                               std::size_t size, std::uint8_t extraStatus) {
    std::size_t body = size - 8;
    std::uint8_t id = 1;
    std::size_t at = 0;
    do {
        std::size_t n = std::min(body, payload.size() - at);
        bool last = at + n == payload.size();
        std::uint8_t status =
            static_cast<std::uint8_t>((last ? 1 : 0) | (at == 0 ? extraStatus : 0));
        std::vector<std::uint8_t> packet = {type,
                                            status,
                                            static_cast<std::uint8_t>((n + 8) >> 8),
                                            static_cast<std::uint8_t>(n + 8),
                                            0,
                                            0,
                                            id++,
                                            0};
        packet.insert(packet.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                      payload.begin() + static_cast<std::ptrdiff_t>(at + n));
        sendRaw(packet);
        at += n;
    } while (at < payload.size());
}

void RawTdsClient::sendAttention() {
    std::vector<std::uint8_t> packet = {0x06, 0x01, 0, 8, 0, 0, 1, 0};
    sendRaw(packet);
}

std::optional<Reply> RawTdsClient::readReply(std::chrono::milliseconds timeout) {
    Reply reply;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (buffered_.size() >= 8) {
            std::size_t length = buffered_[2] << 8 | buffered_[3];
            if (length < 8)
                throw std::runtime_error("bad packet length from server");
            if (buffered_.size() < length)
                break;
            ReplyPacket p{buffered_[0], buffered_[1], static_cast<std::uint16_t>(length),
                          static_cast<std::uint16_t>(buffered_[4] << 8 | buffered_[5])};
            reply.packets.push_back(p);
            reply.payload.insert(reply.payload.end(), buffered_.begin() + 8,
                                 buffered_.begin() + static_cast<std::ptrdiff_t>(length));
            buffered_.erase(buffered_.begin(),
                            buffered_.begin() + static_cast<std::ptrdiff_t>(length));
            if (p.status & 0x01) {
                // A PRELOGIN reply is an option table, not tokens; it starts with option 0.
                if (!reply.payload.empty() && reply.payload[0] != 0x00)
                    reply.tokens = decodeTokens(reply.payload, wideFields);
                return reply;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            throw std::runtime_error("no reply in time");
        std::uint8_t chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0)
            return std::nullopt;
        buffered_.insert(buffered_.end(), chunk, chunk + n);
    }
}

bool RawTdsClient::serverCloses(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        std::uint8_t chunk[4096];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0)
            return true;
    }
}

Reply RawTdsClient::login(const LoginOptions& options, bool prelogin) {
    wideFields = options.tdsVersion >= 0x72000000;
    if (prelogin) {
        sendMessage(0x12, preloginPayload());
        if (!readReply())
            throw std::runtime_error("no PRELOGIN reply");
    }
    sendMessage(0x10, login7Payload(options));
    auto reply = readReply();
    if (!reply)
        throw std::runtime_error("no login reply");
    for (const auto& t : reply->tokens)
        if (t.type == token::envChange && t.envType == 4)
            packetSize = std::stoul(t.text);
    return *reply;
}

Reply RawTdsClient::batch(const std::string& sql, std::uint8_t extraStatus) {
    sendMessage(0x01, batchPayload(sql), packetSize, extraStatus);
    auto reply = readReply();
    if (!reply)
        throw std::runtime_error("connection closed instead of a reply");
    return *reply;
}

std::vector<std::uint8_t> preloginPayload() {
    // VERSION (6 bytes) and ENCRYPTION (1 byte: not supported, as this client has no TLS),
    // then the terminator.
    return {0x00, 0x00, 0x0B, 0x00, 0x06, 0x01, 0x00, 0x11, 0x00,
            0x01, 0xFF, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
}

namespace {

std::vector<std::uint8_t> obfuscated(const std::string& password) {
    std::vector<std::uint8_t> bytes = utf16le(password);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(((b << 4) | (b >> 4)) ^ 0xA5);
    return bytes;
}

} // namespace

std::vector<std::uint8_t> login7Payload(const LoginOptions& o) {
    std::vector<std::uint8_t> password = obfuscated(o.password);
    std::vector<std::vector<std::uint8_t>> texts = {
        utf16le("testhost"), utf16le(o.user),     password,
        utf16le("rawtest"),  utf16le("server"),   {},
        utf16le("raw"),      utf16le(o.language), utf16le(o.database)};
    std::vector<std::uint8_t> fixed;
    put32le(fixed, 0); // length, patched below
    put32le(fixed, o.tdsVersion);
    put32le(fixed, o.packetSize);
    put32le(fixed, 7);
    put32le(fixed, 4242);
    put32le(fixed, 0);
    fixed.push_back(0xE0);
    fixed.push_back(o.optionFlags2);
    fixed.push_back(0);
    fixed.push_back(static_cast<std::uint8_t>(o.optionFlags3 | (o.newPassword ? 0x01 : 0x00)));
    put32le(fixed, 0);
    put32le(fixed, 0x0409);
    std::size_t dataStart = 94;
    std::vector<std::uint8_t> data;
    for (const auto& text : texts) {
        put16le(fixed, static_cast<std::uint32_t>(dataStart + data.size()));
        put16le(fixed, static_cast<std::uint32_t>(text.size() / 2));
        data.insert(data.end(), text.begin(), text.end());
    }
    fixed.insert(fixed.end(), 6, 0); // client id
    const std::vector<std::uint8_t> trailing[] = {{},
                                                  utf16le(o.attachFile),
                                                  o.newPassword ? obfuscated(*o.newPassword)
                                                                : std::vector<std::uint8_t>{}};
    for (const auto& text : trailing) { // SSPI, attach file, new password
        put16le(fixed, static_cast<std::uint32_t>(dataStart + data.size()));
        put16le(fixed, static_cast<std::uint32_t>(text.size() / 2));
        data.insert(data.end(), text.begin(), text.end());
    }
    put32le(fixed, 0); // long SSPI length
    fixed.insert(fixed.end(), data.begin(), data.end());
    std::uint32_t total = static_cast<std::uint32_t>(fixed.size());
    for (int k = 0; k < 4; ++k)
        fixed[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(total >> (8 * k));
    return fixed;
}

std::vector<std::uint8_t> allHeaders() {
    std::vector<std::uint8_t> out;
    put32le(out, 22);
    put32le(out, 18);
    put16le(out, 2); // transaction descriptor
    put32le(out, 0);
    put32le(out, 0);
    put32le(out, 1); // outstanding requests
    return out;
}

std::vector<std::uint8_t> batchPayload(const std::string& sql) {
    auto out = allHeaders();
    auto text = utf16le(sql);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

} // namespace tdstest
