// The protocol layer's own encoders and decoders, where a wrong byte would not show up as a
// failure in a client but as a wrong value.
#include "RawTdsClient.h"
#include "common/CodePage.h"
#include "common/ServerCollation.h"
#include "common/SqlMessage.h"
#include "tds/ByteReader.h"
#include "tds/Collation.h"
#include "tds/Login7.h"
#include "tds/MessageAssembler.h"
#include "tds/ProtocolError.h"
#include "tds/ResponseWriter.h"
#include "tds/RpcParameters.h"
#include "tds/TypeEncoding.h"
#include "tds/Utf16.h"

#include <gtest/gtest.h>

using namespace standin;
using namespace standin::tds;

namespace {

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (auto b : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

std::string encoded(const SqlType& type, const Value& value,
                    TdsVersion version = TdsVersion::V7_4) {
    std::vector<std::uint8_t> out;
    ByteWriter writer(out);
    writeValue(writer, type, value, version);
    return hex(out);
}

struct ValueCase {
    const char* name;
    SqlType type;
    Value value;
    const char* expected;
};

TEST(TdsValueEncoding, ValuesHaveTheirWireForm) {
    const SqlType dec{TypeId::Decimal, 0, 9, 2};
    const ValueCase cases[] = {
        {"int", {TypeId::Int}, std::int64_t{-2}, "04feffffff"},
        {"tinyint", {TypeId::TinyInt}, std::int64_t{255}, "01ff"},
        {"bigint", {TypeId::BigInt}, std::int64_t{1} << 40, "080000000000010000"},
        {"bit", {TypeId::Bit}, std::int64_t{1}, "0101"},
        {"null int", {TypeId::Int}, Null{}, "00"},
        {"null nvarchar", {TypeId::NVarChar, 5}, Null{}, "ffff"},
        {"nvarchar(max) in PLP chunks",
         {TypeId::NVarChar, kUnlimitedLength},
         std::string("ab"),
         "0400000000000000"
         "04000000"
         "61006200"
         "00000000"},
        {"empty varchar(max)",
         {TypeId::VarChar, kUnlimitedLength},
         std::string(),
         "0000000000000000"
         "00000000"},
        {"null nvarchar(max)", {TypeId::NVarChar, kUnlimitedLength}, Null{}, "ffffffffffffffff"},
        {"decimal", dec, std::string("-123.45"), "050039300000"},
        {"decimal pads scale", dec, std::string("7.5"), "0501ee020000"},
        {"decimal rounds half up", dec, std::string("0.125"), "05010d000000"},
        {"negative zero is positive", dec, std::string("-0.001"), "050100000000"},
        {"money high half first", {TypeId::Money}, std::string("-1.0000"), "08fffffffff0d8ffff"},
        {"datetime epoch",
         {TypeId::DateTime},
         std::string("1900-01-01 00:00:00.000"),
         "080000000000000000"},
        {"datetime ticks round",
         {TypeId::DateTime},
         std::string("2000-01-01 00:00:01.997"),
         "08ac8e000057020000"},
        {"datetime before 1900",
         {TypeId::DateTime},
         std::string("1899-12-31 00:00:00.000"),
         "08ffffffff00000000"},
        {"smalldatetime in days and minutes",
         {TypeId::SmallDateTime},
         std::string("2011-12-04 10:04:00.000"),
         "04af9f5c02"},
        {"date in three bytes", {TypeId::Date}, std::string("0001-01-02"), "03010000"},
        {"time(7) in five bytes",
         {TypeId::Time, 0, 0, 7},
         std::string("00:00:01.0000000"),
         "058096980000"},
        {"time(0) in three bytes", {TypeId::Time, 0, 0, 0}, std::string("00:01:00"), "033c0000"},
        {"datetime2(3): time, then date",
         {TypeId::DateTime2, 0, 0, 3},
         std::string("0001-01-01 00:00:00.001"),
         "0701000000000000"},
        {"datetimeoffset in UTC, then the offset",
         {TypeId::DateTimeOffset, 0, 0, 0},
         std::string("0001-01-02 01:00:00 +02:00"),
         "087043010000007800"},
        {"null date", {TypeId::Date}, Null{}, "00"},
        {"surrogate pair", {TypeId::NVarChar, 4}, std::string("\xF0\x9F\x98\x80"), "04003dd800de"},
        {"chinese", {TypeId::NChar, 2}, std::string("中文"), "04002d4e8765"},
        {"invalid utf-8 replaced", {TypeId::NVarChar, 4}, std::string("a\xFF"), "04006100fdff"},
        {"varchar in code page 1252", {TypeId::VarChar, 8}, std::string("é€"), "0200e980"},
        {"varchar without the character: ?", {TypeId::VarChar, 8}, std::string("a中"), "0200613f"},
        {"varchar: a ? for each UTF-16 unit",
         {TypeId::VarChar, 8},
         std::string("\xF0\x9F\x98\x80"),
         "02003f3f"},
        {"char counts bytes", {TypeId::Char, 3}, std::string("ñ  "), "0300f12020"},
        {"null varchar", {TypeId::VarChar, 3}, Null{}, "ffff"},
        {"varchar(max) in PLP code page bytes",
         {TypeId::VarChar, kUnlimitedLength},
         std::string("aé"),
         "0200000000000000"
         "02000000"
         "61e9"
         "00000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encoded(c.type, c.value), c.expected) << c.name;
}

// Clients before 7.3 know no date, time, datetime2 or datetimeoffset: they get the text.
TEST(TdsValueEncoding, NewerDateTypesGoAsTextBefore73) {
    const SqlType date{TypeId::Date};
    std::vector<std::uint8_t> info;
    ByteWriter writer(info);
    writeTypeInfo(writer, date, TdsVersion::V7_1);
    EXPECT_EQ(hex(info).substr(0, 6), "e71400"); // nvarchar(10)
    EXPECT_EQ(encoded(date, std::string("2011-12-04"), TdsVersion::V7_2),
              "140032003000310031002d00310032002d0030003400");
    EXPECT_EQ(
        encoded({TypeId::SmallDateTime}, std::string("1900-01-01 00:01:00.000"), TdsVersion::V7_1),
        "0400000100");
}

TEST(TdsValueEncoding, DecimalOutsideItsPrecisionIsAnOverflowError) {
    const SqlType dec{TypeId::Decimal, 0, 5, 2};
    for (const char* text : {"1000.00", "999.995", "12x", ""}) {
        try {
            encoded(dec, std::string(text));
            ADD_FAILURE() << text;
        } catch (const SqlError& e) {
            EXPECT_EQ(e.message().number, 8115) << text;
        }
    }
    EXPECT_EQ(encoded(dec, std::string("999.994")), "05019f860100");
}

// Beyond 4,000 UTF-16 units (8,000 bytes of varchar) text goes in PLP form, which a client
// before 7.2 cannot read.
TEST(TdsValueEncoding, TextLongerThanItsColumnIsRefusedNotCut) {
    EXPECT_EQ(encoded({TypeId::NVarChar, 2}, std::string("ab")), "040061006200");
    const std::string wide(4001, 'x');
    EXPECT_EQ(encoded({TypeId::NVarChar, 6000}, wide).substr(0, 24), "421f000000000000421f0000");
    EXPECT_EQ(encoded({TypeId::VarChar, 6000}, wide, TdsVersion::V7_1).substr(0, 6), "a10f78");
    const std::string widest(8001, 'x');
    const struct {
        SqlType type;
        std::string text;
        TdsVersion version;
    } refused[] = {{{TypeId::VarChar, 2}, "abc", TdsVersion::V7_4},
                   {{TypeId::NVarChar, 6000}, wide, TdsVersion::V7_1},
                   {{TypeId::VarChar, kUnlimitedLength}, widest, TdsVersion::V7_1},
                   {{TypeId::NVarChar, kUnlimitedLength}, wide, TdsVersion::V7_1}};
    for (const auto& c : refused) {
        try {
            encoded(c.type, c.text, c.version);
            ADD_FAILURE() << c.type.length;
        } catch (const SqlError& e) {
            EXPECT_EQ(e.message().number, 8152);
        }
    }
}

std::string typeInfo(const SqlType& type, TdsVersion version = TdsVersion::V7_4) {
    std::vector<std::uint8_t> out;
    ByteWriter writer(out);
    writeTypeInfo(writer, type, version);
    return hex(out);
}

// char and varchar announce their own types with a length in bytes, as SQL Server does, so
// that clients read their values in the collation's code page.
TEST(TdsValueEncoding, CharacterTypesAnnounceThemselves) {
    const std::string collation = "0904d00034";
    EXPECT_EQ(typeInfo({TypeId::VarChar, 10}), "a70a00" + collation);
    EXPECT_EQ(typeInfo({TypeId::Char, 3}), "af0300" + collation);
    EXPECT_EQ(typeInfo({TypeId::VarChar, kUnlimitedLength}), "a7ffff" + collation);
    EXPECT_EQ(typeInfo({TypeId::VarChar, kUnlimitedLength}, TdsVersion::V7_1),
              "a7401f" + collation);
    EXPECT_EQ(typeInfo({TypeId::NVarChar, 10}), "e71400" + collation);
    EXPECT_EQ(typeInfo({TypeId::NChar, 3}), "ef0600" + collation);
    EXPECT_EQ(typeInfo({TypeId::NVarChar, 4001}), "e7ffff" + collation);
}

TEST(TdsCodePages, CollationsTellTheirCodePage) {
    const struct {
        const char* name;
        std::array<std::uint8_t, 5> collation;
        int codePage;
    } cases[] = {
        {"SQL_Latin1_General_CP1_CI_AS", serverCollation().wire, 1252},
        {"SQL_Latin1_General_CP850_CI_AS", {0x09, 0x04, 0xD0, 0x00, 42}, 850},
        {"Chinese_PRC_CI_AS", {0x04, 0x08, 0xD0, 0x00, 0x00}, 936},
        {"Chinese_Taiwan_Stroke_CI_AS", {0x04, 0x04, 0xD0, 0x00, 0x00}, 950},
        {"Cyrillic_General_CI_AS", {0x19, 0x04, 0xD0, 0x00, 0x00}, 1251},
        {"Latin1_General_100_CI_AS_SC_UTF8", {0x09, 0x04, 0xD0, 0x24, 0x00}, 65001},
        {"Latin1_General_CI_AS", {0x09, 0x04, 0xD0, 0x00, 0x00}, 1252},
    };
    for (const auto& c : cases)
        EXPECT_EQ(collationCodePage(c.collation), c.codePage) << c.name;
}

TEST(TdsCodePages, BytesDecodeFromTheirCodePage) {
    auto bytes = [](std::initializer_list<std::uint8_t> list) {
        return std::vector<std::uint8_t>(list);
    };
    EXPECT_EQ(fromCodePage(bytes({0x61, 0xE9, 0x80, 0x9F, 0x81}), 1252), "aé€Ÿ\xC2\x81");
    EXPECT_EQ(fromCodePage(bytes({0xD6, 0xD0, 0xCE, 0xC4}), 936), "中文");
    EXPECT_EQ(fromCodePage(bytes({0xA4, 0xA4}), 950), "中");
    EXPECT_EQ(fromCodePage(bytes({0xD6, 0xD0, 0xFF, 0x41, 0xD6}), 936), "中?A?");
    EXPECT_EQ(fromCodePage(bytes({0xE4, 0xB8, 0xAD}), 65001), "中");
    EXPECT_EQ(fromCodePage(bytes({0xC0, 0xE9}), 1251), "Ай");
    EXPECT_EQ(fitServerCodePage("Zoë – 中 €"), "Zoë – ? €");
}

// A varchar parameter travels in its collation's code page, which need not be the server's.
TEST(TdsCodePages, VarcharParametersDecodeFromTheirCollation) {
    auto parameter = [](std::array<std::uint8_t, 5> collation,
                        std::initializer_list<std::uint8_t> value) {
        std::vector<std::uint8_t> bytes = {0x02, '@', 0, 'p', 0, 0x00, 0xA7, 0x10, 0x00};
        bytes.insert(bytes.end(), collation.begin(), collation.end());
        bytes.push_back(static_cast<std::uint8_t>(value.size()));
        bytes.push_back(0);
        bytes.insert(bytes.end(), value);
        ByteReader in(bytes);
        return readRpcParameter(in, 1).parameter;
    };
    BatchParameter western = parameter(serverCollation().wire, {'c', 0xE9, 0x80});
    EXPECT_EQ(western.name, "p");
    EXPECT_EQ(western.type.id, TypeId::VarChar);
    EXPECT_EQ(western.type.length, 16);
    EXPECT_EQ(western.value, Value(std::string("cé€")));
    BatchParameter chinese = parameter({0x04, 0x08, 0xD0, 0x00, 0x00}, {0xD6, 0xD0, 0xCE, 0xC4});
    EXPECT_EQ(chinese.value, Value(std::string("中文")));
}

TEST(TdsValueEncoding, WidestDecimalKeepsAllDigits) {
    const SqlType dec{TypeId::Decimal, 0, 38, 0};
    EXPECT_EQ(encoded(dec, std::string("99999999999999999999999999999999999999")),
              "1101ffffffff3f228a097ac4865aa84c3b4b");
}

// Packets built by a client, split the way a socket might deliver them.
std::vector<std::uint8_t> packet(std::uint8_t type, std::uint8_t status,
                                 std::vector<std::uint8_t> body, int lengthAdjust = 0) {
    std::size_t length = body.size() + 8 + static_cast<std::size_t>(lengthAdjust);
    std::vector<std::uint8_t> out = {type,
                                     status,
                                     static_cast<std::uint8_t>(length >> 8),
                                     static_cast<std::uint8_t>(length),
                                     0,
                                     0,
                                     1,
                                     0};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(TdsMessageAssembler, JoinsPacketsArrivingByteByByte) {
    auto first = packet(0x01, 0x08, {1, 2, 3});
    auto second = packet(0x01, 0x01, {4, 5});
    std::vector<std::uint8_t> stream(first);
    stream.insert(stream.end(), second.begin(), second.end());
    MessageAssembler assembler;
    std::optional<Message> message;
    for (auto byte : stream) {
        EXPECT_FALSE(message);
        assembler.feed(std::span(&byte, 1));
        message = assembler.next();
    }
    ASSERT_TRUE(message);
    EXPECT_EQ(message->payload, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(message->firstStatus & 0x08, 0x08);
    EXPECT_FALSE(message->ignore);
}

TEST(TdsMessageAssembler, RefusesImpossiblePackets) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"length below the header", packet(0x01, 0x01, {}, -1)},
        {"length beyond the largest packet", {0x01, 0x01, 0xFF, 0xFF, 0, 0, 1, 0}},
        {"unknown type", packet(0x55, 0x01, {1})},
        {"response type from a client", packet(0x04, 0x01, {1})},
        {"type changes inside a message",
         [] {
             auto a = packet(0x01, 0x00, {1});
             auto b = packet(0x03, 0x01, {2});
             a.insert(a.end(), b.begin(), b.end());
             return a;
         }()},
    };
    for (auto& c : cases) {
        MessageAssembler assembler;
        assembler.feed(c.bytes);
        EXPECT_THROW(assembler.next(), ProtocolError) << c.name;
    }
}

TEST(TdsMessageAssembler, RefusesAMessageBeyondTheLimit) {
    MessageAssembler assembler(100);
    for (int k = 0; k < 3; ++k)
        assembler.feed(packet(0x01, 0x00, std::vector<std::uint8_t>(40, 'x')));
    EXPECT_THROW(assembler.next(), ProtocolError);
}

TEST(TdsResponseWriter, CutsPacketsAtTheNegotiatedSizeWithEndOnlyOnTheLast) {
    std::vector<std::uint8_t> sent;
    ResponseWriter writer(
        [&](std::span<const std::uint8_t> b) { sent.insert(sent.end(), b.begin(), b.end()); });
    writer.setPacketSize(512);
    writer.setSpid(53);
    auto out = writer.tokens();
    out.bytes(std::vector<std::uint8_t>(504 * 2, 0xAB)); // exactly two full packets
    writer.tokenWritten();
    writer.endMessage();
    ASSERT_EQ(sent.size(), 2u * 512);
    for (std::size_t at : {std::size_t{0}, std::size_t{512}}) {
        EXPECT_EQ(sent[at], 0x04);
        EXPECT_EQ(sent[at + 1], at == 0 ? 0x00 : 0x01) << "end of message only on the last";
        EXPECT_EQ(sent[at + 2] << 8 | sent[at + 3], 512);
        EXPECT_EQ(sent[at + 4] << 8 | sent[at + 5], 53);
    }
}

TEST(TdsLogin7, DecodesFieldsAndThePassword) {
    tdstest::LoginOptions options;
    options.user = "用户";
    options.password = "Pä$$wörd";
    options.database = "demo";
    options.packetSize = 512;
    Login7 login = parseLogin7(tdstest::login7Payload(options));
    EXPECT_EQ(login.userName, "用户");
    EXPECT_EQ(login.password, "Pä$$wörd");
    EXPECT_EQ(login.database, "demo");
    EXPECT_EQ(login.packetSize, 512u);
    EXPECT_EQ(login.tdsVersion, 0x74000004u);
    EXPECT_FALSE(login.wantsIntegratedSecurity());
    options.optionFlags2 |= 0x80;
    EXPECT_TRUE(parseLogin7(tdstest::login7Payload(options)).wantsIntegratedSecurity());
}

TEST(TdsLogin7, RefusesOffsetsOutsideTheRecord) {
    auto payload = tdstest::login7Payload({});
    auto broken = payload;
    broken[40] = 0xF0; // user name offset far beyond the end
    broken[41] = 0x7F;
    EXPECT_THROW(parseLogin7(broken), ProtocolError);
    auto truncated = payload;
    truncated.resize(60);
    EXPECT_THROW(parseLogin7(truncated), ProtocolError);
}

} // namespace
