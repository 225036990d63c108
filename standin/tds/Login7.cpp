#include "tds/Login7.h"

#include "tds/ByteReader.h"
#include "tds/ProtocolError.h"
#include "tds/Utf16.h"

#include <vector>

namespace standin::tds {

namespace {

constexpr std::uint8_t integratedSecurity = 0x80; // option flags 2
constexpr std::uint8_t changePassword = 0x01;     // option flags 3
constexpr std::uint8_t userInstance = 0x02;       // option flags 3
constexpr std::size_t offsetTableStart = 36;

// Reads one offset/length pair at the reader's position and returns the bytes it names;
// lengths count UTF-16 characters.
std::span<const std::uint8_t> textField(ByteReader& table, const ByteReader& record) {
    std::uint16_t offset = table.u16le();
    std::uint16_t characters = table.u16le();
    return record.slice(offset, static_cast<std::size_t>(characters) * 2);
}

} // namespace

bool Login7::wantsIntegratedSecurity() const {
    return (optionFlags2 & integratedSecurity) != 0 || (userName.empty() && sspiLength > 0);
}

bool Login7::wantsUserInstance() const {
    return (optionFlags3 & userInstance) != 0;
}

bool Login7::wantsPasswordChange() const {
    return (optionFlags3 & changePassword) != 0;
}

std::string deobfuscatePassword(std::span<const std::uint8_t> obfuscated) {
    std::vector<std::uint8_t> plain(obfuscated.begin(), obfuscated.end());
    for (auto& byte : plain) {
        byte ^= 0xA5;
        byte = static_cast<std::uint8_t>((byte << 4) | (byte >> 4));
    }
    return utf16leToUtf8(plain);
}

Login7 parseLogin7(std::span<const std::uint8_t> payload) {
    ByteReader fixed(payload);
    std::uint32_t declaredLength = fixed.u32le();
    if (declaredLength > payload.size())
        throw ProtocolError("LOGIN7 longer than its message");
    ByteReader record(payload.first(declaredLength));
    ByteReader head(payload.first(declaredLength));

    Login7 login;
    head.skip(4);
    login.tdsVersion = head.u32le();
    login.packetSize = head.u32le();
    head.skip(4); // client program version
    login.clientPid = head.u32le();
    head.skip(4); // connection id
    login.optionFlags1 = head.u8();
    login.optionFlags2 = head.u8();
    login.typeFlags = head.u8();
    login.optionFlags3 = head.u8();
    head.skip(4 + 4); // time zone, LCID
    if (head.position() != offsetTableStart)
        throw ProtocolError("LOGIN7 fixed part misread");

    login.hostName = utf16leToUtf8(textField(head, record));
    login.userName = utf16leToUtf8(textField(head, record));
    login.password = deobfuscatePassword(textField(head, record));
    login.appName = utf16leToUtf8(textField(head, record));
    textField(head, record); // server name
    head.skip(4);            // extension offset and length
    textField(head, record); // client library
    login.language = utf16leToUtf8(textField(head, record));
    login.database = utf16leToUtf8(textField(head, record));
    head.skip(6); // client id
    std::uint16_t sspiOffset = head.u16le();
    std::uint16_t sspiLength = head.u16le();
    login.sspiLength = record.slice(sspiOffset, sspiLength).size();
    // The attach file came with 7.1, the new password with 7.2.
    const std::uint32_t protocol = login.tdsVersion >> 24;
    if (protocol >= 0x71)
        login.attachFile = utf16leToUtf8(textField(head, record));
    if (protocol >= 0x72 && login.wantsPasswordChange())
        login.newPassword = deobfuscatePassword(textField(head, record));
    return login;
}

} // namespace standin::tds
