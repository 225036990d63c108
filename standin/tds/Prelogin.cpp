#include "tds/Prelogin.h"

#include "tds/ByteReader.h"
#include "tds/ByteWriter.h"
#include "tds/ProtocolError.h"

#include <utility>

namespace standin::tds {

namespace {

enum Option : std::uint8_t {
    Version = 0x00,
    Encryption = 0x01,
    InstOpt = 0x02,
    ThreadId = 0x03,
    Mars = 0x04,
    FedAuthRequired = 0x06,
    Terminator = 0xFF,
};

constexpr std::uint8_t encryptNotSupported = 0x02;

} // namespace

PreloginRequest parsePrelogin(std::span<const std::uint8_t> payload) {
    PreloginRequest request;
    ByteReader table(payload);
    for (;;) {
        std::uint8_t option = table.u8();
        if (option == Terminator)
            break;
        std::uint16_t offset = table.u16be();
        std::uint16_t length = table.u16be();
        auto value = table.slice(offset, length);
        if (option == Encryption && !value.empty())
            request.encryption = value[0];
        if (option == FedAuthRequired)
            request.askedFedAuthRequired = true;
    }
    return request;
}

std::vector<std::uint8_t> buildPreloginReply(const PreloginRequest& request,
                                             const ProtocolRelease& release) {
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> options = {
        {Version,
         {release.major, release.minor, static_cast<std::uint8_t>(release.build >> 8),
          static_cast<std::uint8_t>(release.build), 0x00, 0x00}},
        {Encryption, {encryptNotSupported}},
        {InstOpt, {0x00}},
        {ThreadId, {}},
        {Mars, {0x00}},
    };
    if (request.askedFedAuthRequired)
        options.push_back({FedAuthRequired, {0x00}});

    std::vector<std::uint8_t> reply;
    ByteWriter out(reply);
    std::size_t offset = options.size() * 5 + 1;
    for (const auto& [option, value] : options) {
        out.u8(option);
        out.u16be(static_cast<std::uint16_t>(offset));
        out.u16be(static_cast<std::uint16_t>(value.size()));
        offset += value.size();
    }
    out.u8(Terminator);
    for (const auto& [option, value] : options)
        out.bytes(value);
    return reply;
}

} // namespace standin::tds
