#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tdstest {

// One packet of a server reply, header fields decoded.
struct ReplyPacket {
    std::uint8_t type = 0;
    std::uint8_t status = 0;
    std::uint16_t length = 0;
    std::uint16_t spid = 0;
};

// A decoded token of a reply. Only what the tests look at is kept.
struct Token {
    std::uint8_t type = 0;
    std::uint32_t number = 0;        // ERROR/INFO number; LOGINACK version
    std::uint8_t severity = 0;       // ERROR/INFO class
    std::string text;                // ERROR/INFO message; ENVCHANGE new value as text
    std::uint8_t envType = 0;        // ENVCHANGE
    std::uint16_t doneStatus = 0;    // DONE*
    std::uint64_t rowCount = 0;      // DONE*
    std::vector<std::string> values; // ROW, every value as text ("NULL" for NULL)
};

// One reply message: its packets and its tokens.
struct Reply {
    std::vector<ReplyPacket> packets;
    std::vector<std::uint8_t> payload;
    std::vector<Token> tokens;

    std::vector<int> errorNumbers() const;
    const Token* find(std::uint8_t type) const;
    const Token& lastDone() const;
};

namespace token {
constexpr std::uint8_t error = 0xAA, info = 0xAB, envChange = 0xE3, loginAck = 0xAD, row = 0xD1,
                       colMetadata = 0x81, done = 0xFD, doneProc = 0xFE, doneInProc = 0xFF,
                       returnStatus = 0x79;
}

struct LoginOptions {
    std::string user = "sa";
    std::string password;
    std::string database;
    std::string language; // empty: the server's default
    std::uint32_t packetSize = 4096;
    std::uint32_t tdsVersion = 0x74000004;
    std::uint8_t optionFlags2 = 0x03;
    std::uint8_t optionFlags3 = 0; // 0x02: a user instance
    std::string attachFile;
    std::optional<std::string> newPassword; // sets the change-password flag
};

// A TDS client over a plain socket that writes exactly the bytes a test asks for, to drive
// the server where real drivers never go (malformed input, ATTENTION timing, packet sizes).
class RawTdsClient {
public:
    explicit RawTdsClient(int port);
    ~RawTdsClient();
    RawTdsClient(const RawTdsClient&) = delete;
    RawTdsClient& operator=(const RawTdsClient&) = delete;

    void sendRaw(std::span<const std::uint8_t> bytes);
    // Sends a message cut into packets of packetSize; extraStatus goes on the first packet.
    void sendMessage(std::uint8_t type, std::span<const std::uint8_t> payload,
                     std::size_t packetSize = 4096, std::uint8_t extraStatus = 0);
    void sendAttention();

    // The next reply message; nullopt when the server closed the connection first.
    std::optional<Reply> readReply(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Whether the server closes the connection within the time (nothing else arriving).
    bool serverCloses(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // PRELOGIN (unless left out, as some clients do) then LOGIN7; returns the login reply.
    Reply login(const LoginOptions& options, bool prelogin = true);
    // A SQL batch at 7.2+ framing; returns its reply.
    Reply batch(const std::string& sql, std::uint8_t extraStatus = 0);

    std::size_t packetSize = 4096;
    bool wideFields = true; // 7.2 and later

private:
    int fd_ = -1;
    std::vector<std::uint8_t> buffered_;
};

std::vector<std::uint8_t> utf16le(const std::string& utf8);
std::vector<std::uint8_t> preloginPayload();
std::vector<std::uint8_t> login7Payload(const LoginOptions& options);
// ALL_HEADERS with the transaction descriptor header, as 7.2+ clients send it.
std::vector<std::uint8_t> allHeaders();
std::vector<std::uint8_t> batchPayload(const std::string& sql);

} // namespace tdstest
