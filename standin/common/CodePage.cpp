#include "common/CodePage.h"

#include "common/Utf8.h"

#include <array>
#include <cerrno>
#include <iconv.h>

namespace standin {

namespace {

constexpr char32_t kNone = 0xFFFF;

// Bytes 0x80 to 0x9F of code page 1252; the five it leaves undefined stand for the C1
// controls of the same number, as Windows reads them.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string fromOtherCodePage(std::span<const std::uint8_t> bytes, iconv_t descriptor) {
    std::string out(bytes.size() * 4, '\0');
    auto* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    std::size_t inLeft = bytes.size();
    char* next = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(descriptor, &in, &inLeft, &next, &outLeft) != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG)
            break; // four UTF-8 bytes a byte are always room enough
        // An undefined or cut-off sequence: one '?' for its first byte, then go on.
        const std::size_t skipped = errno == EINVAL ? inLeft : 1;
        *next++ = '?';
        --outLeft;
        in += skipped;
        inLeft -= skipped;
        iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

char32_t serverCodePageCharacter(std::uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : char32_t{byte};
}

char32_t serverCodePageByte(char32_t character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
        return character;
    for (std::size_t k = 0; k < kHighControls.size(); ++k)
        if (kHighControls[k] == character)
            return static_cast<char32_t>(0x80 + k);
    return kNone;
}

std::string toServerCodePage(std::string_view utf8) {
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t character = nextUtf8CodePoint(utf8, at);
        char32_t byte = serverCodePageByte(character);
        if (byte != kNone)
            bytes += static_cast<char>(byte);
        else
            bytes.append(character >= 0x10000 ? 2 : 1, '?');
    }
    return bytes;
}

std::string fitServerCodePage(std::string_view utf8) {
    std::string fitted;
    fitted.reserve(utf8.size());
    for (char byte : toServerCodePage(utf8))
        appendUtf8(fitted, serverCodePageCharacter(static_cast<std::uint8_t>(byte)));
    return fitted;
}

std::string fromCodePage(std::span<const std::uint8_t> bytes, int codePage) {
    if (codePage != kServerCodePage) {
        const std::string name = codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage);
        iconv_t descriptor = iconv_open("UTF-8", name.c_str());
        if (descriptor != reinterpret_cast<iconv_t>(-1)) {
            std::string text = fromOtherCodePage(bytes, descriptor);
            iconv_close(descriptor);
            return text;
        }
    }
    std::string text;
    text.reserve(bytes.size());
    for (std::uint8_t byte : bytes)
        appendUtf8(text, serverCodePageCharacter(byte));
    return text;
}

} // namespace standin
