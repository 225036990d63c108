#include "common/CodePage.h"

#include "common/ServerCollation.h"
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

constexpr int kLatinCodePage = 1252;

std::string iconvName(int codePage) {
    return codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage);
}

char32_t latinCharacter(std::uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : char32_t{byte};
}

char32_t latinByte(char32_t character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
        return character;
    for (std::size_t k = 0; k < kHighControls.size(); ++k)
        if (kHighControls[k] == character)
            return static_cast<char32_t>(0x80 + k);
    return kNone;
}

// A converter between UTF-8 and a multi-byte code page, one way, closed with its thread.
class Converter {
public:
    enum class Direction { IntoCodePage, FromCodePage };
    explicit Converter(Direction direction) : direction_(direction) {}
    ~Converter() { close(); }
    iconv_t open(int codePage) {
        if (openFor_ != codePage) {
            close();
            const std::string name = iconvName(codePage);
            descriptor_ = direction_ == Direction::IntoCodePage ? iconv_open(name.c_str(), "UTF-8")
                                                                : iconv_open("UTF-8", name.c_str());
            openFor_ = codePage;
        }
        return descriptor_;
    }

private:
    void close() {
        if (descriptor_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(descriptor_);
        descriptor_ = reinterpret_cast<iconv_t>(-1);
    }

    const Direction direction_;
    int openFor_ = 0;
    iconv_t descriptor_ = reinterpret_cast<iconv_t>(-1);
};

// Opened once a thread: every char and varchar value passes here.
iconv_t converterInto(int codePage) {
    thread_local Converter converter(Converter::Direction::IntoCodePage);
    return converter.open(codePage);
}

iconv_t converterFrom(int codePage) {
    thread_local Converter converter(Converter::Direction::FromCodePage);
    return converter.open(codePage);
}

// One character of UTF-8 text into the code page's bytes; false when it has none for it.
bool appendInCodePage(std::string& bytes, std::string_view character, iconv_t descriptor) {
    char buffer[8];
    auto* in = const_cast<char*>(character.data());
    std::size_t inLeft = character.size();
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const bool converted =
        descriptor != reinterpret_cast<iconv_t>(-1) &&
        iconv(descriptor, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) &&
        inLeft == 0;
    if (descriptor != reinterpret_cast<iconv_t>(-1))
        iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    if (converted)
        bytes.append(buffer, sizeof buffer - outLeft);
    return converted;
}

} // namespace

int serverCodePage() {
    return serverCollation().codePage;
}

char32_t serverCodePageCharacter(std::uint8_t byte) {
    if (serverCodePage() == kLatinCodePage)
        return latinCharacter(byte);
    return byte < 0x80 ? char32_t{byte} : kNone;
}

char32_t serverCodePageByte(char32_t character) {
    if (serverCodePage() == kLatinCodePage)
        return latinByte(character);
    return character < 0x80 ? character : kNone;
}

std::string toServerCodePage(std::string_view utf8) {
    const int codePage = serverCodePage();
    const iconv_t descriptor =
        codePage == kLatinCodePage ? reinterpret_cast<iconv_t>(-1) : converterInto(codePage);
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t start = at;
        const char32_t character = nextUtf8CodePoint(utf8, at);
        if (codePage == kLatinCodePage) {
            if (const char32_t byte = latinByte(character); byte != kNone) {
                bytes += static_cast<char>(byte);
                continue;
            }
        } else if (appendInCodePage(bytes, utf8.substr(start, at - start), descriptor)) {
            continue;
        }
        bytes.append(character >= 0x10000 ? 2 : 1, '?');
    }
    return bytes;
}

std::string fitServerCodePage(std::string_view utf8) {
    const std::string bytes = toServerCodePage(utf8);
    return fromCodePage(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        serverCodePage());
}

std::size_t serverCodePageLength(std::string_view utf8) {
    if (serverCodePage() != kLatinCodePage)
        return toServerCodePage(utf8).size();
    // One byte a character of code page 1252, and one '?' a UTF-16 unit of any other: the
    // UTF-16 length, counted without converting.
    std::size_t length = 0;
    for (std::size_t at = 0; at < utf8.size();)
        length += nextUtf8CodePoint(utf8, at) >= 0x10000 ? 2 : 1;
    return length;
}

std::size_t serverCodePagePrefix(std::string_view utf8, std::size_t bytes) {
    std::size_t taken = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t start = at;
        nextUtf8CodePoint(utf8, at);
        taken += serverCodePageLength(utf8.substr(start, at - start));
        if (taken > bytes)
            return start;
    }
    return utf8.size();
}

std::string fromCodePage(std::span<const std::uint8_t> bytes, int codePage) {
    if (codePage != kLatinCodePage) {
        const iconv_t descriptor = converterFrom(codePage);
        if (descriptor != reinterpret_cast<iconv_t>(-1)) {
            std::string text = fromOtherCodePage(bytes, descriptor);
            iconv(descriptor, nullptr, nullptr, nullptr, nullptr); // ready for the next value
            return text;
        }
    }
    std::string text;
    text.reserve(bytes.size());
    for (std::uint8_t byte : bytes)
        appendUtf8(text, latinCharacter(byte));
    return text;
}

} // namespace standin
