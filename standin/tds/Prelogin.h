#pragma once

#include "engine/interface/ProtocolRelease.h"

#include <cstdint>
#include <span>
#include <vector>

namespace standin::tds {

// The ENCRYPTION option's values, both ways.
enum class Encryption : std::uint8_t {
    Off = 0x00,          // client: only the login; server: available, not forced
    On = 0x01,           // the whole connection
    NotSupported = 0x02, // no TLS at all
    Required = 0x03,     // client: insists; server: forces the whole connection
};

// What a connection encrypts after PRELOGIN.
enum class EncryptionScope {
    None,      // plain TDS throughout
    LoginOnly, // TLS for the LOGIN7 alone, then clear
    Whole,     // everything after the handshake
    Refused,   // the server forces encryption the client cannot do: answer, then close
};

struct EncryptionAgreement {
    Encryption answer;
    EncryptionScope scope;
};

// SQL Server's answer to the client's ENCRYPTION value, the server offering TLS and
// forcing it or not.
EncryptionAgreement agreeEncryption(Encryption client, bool serverForces);

// What the server needs from a client's PRELOGIN.
struct PreloginRequest {
    Encryption encryption = Encryption::Off;
    bool askedFedAuthRequired = false;
};

// Parses the option table (offset/length pairs up to 0xFF); unknown options are skipped.
PreloginRequest parsePrelogin(std::span<const std::uint8_t> payload);

// The reply payload: VERSION (the release's program version), ENCRYPTION, INSTOPT, THREADID,
// MARS and, when asked, FEDAUTHREQUIRED, in that order, since some clients read the values
// in sequence and ignore the offsets.
std::vector<std::uint8_t> buildPreloginReply(const PreloginRequest& request,
                                             const ProtocolRelease& release, Encryption answer);

} // namespace standin::tds
