#include "tds/Prelogin.h"

#include "tds/ByteReader.h"
#include "tds/ByteWriter.h"
#include "tds/ProtocolError.h"

#include <utility>

namespace standin::tds {

namespace {

enum Option : std::uint8_t {
    Version = 0x00,
    EncryptionOption = 0x01,
    InstOpt = 0x02,
    ThreadId = 0x03,
    Mars = 0x04,
    FedAuthRequired = 0x06,
    Terminator = 0xFF,
};

// The client's request for a certificate of its own rides on the value's high bit.
constexpr std::uint8_t clientCertificateBit = 0x80;

} // namespace

EncryptionAgreement agreeEncryption(Encryption client, bool serverForces) {
    switch (client) {
    case Encryption::NotSupported:
        return serverForces ? EncryptionAgreement{Encryption::Required, EncryptionScope::Refused}
                            : EncryptionAgreement{Encryption::NotSupported, EncryptionScope::None};
    case Encryption::Off:
        return serverForces ? EncryptionAgreement{Encryption::Required, EncryptionScope::Whole}
                            : EncryptionAgreement{Encryption::Off, EncryptionScope::LoginOnly};
    case Encryption::On:
    case Encryption::Required:
        break;
    }
    return {Encryption::On, EncryptionScope::Whole};
}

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
        if (option == EncryptionOption && !value.empty()) {
            const std::uint8_t asked = value[0] & ~clientCertificateBit;
            if (asked > static_cast<std::uint8_t>(Encryption::Required))
                throw ProtocolError("unknown encryption value in PRELOGIN");
            request.encryption = static_cast<Encryption>(asked);
        }
        if (option == FedAuthRequired)
            request.askedFedAuthRequired = true;
    }
    return request;
}

std::vector<std::uint8_t> buildPreloginReply(const PreloginRequest& request,
                                             const ProtocolRelease& release, Encryption answer) {
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> options = {
        {Version,
         {release.major, release.minor, static_cast<std::uint8_t>(release.build >> 8),
          static_cast<std::uint8_t>(release.build), 0x00, 0x00}},
        {EncryptionOption, {static_cast<std::uint8_t>(answer)}},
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
