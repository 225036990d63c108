// The protocol layer's own encoders and decoders, where a wrong byte would not show up as a
// failure in a client but as a wrong value.
#include "RawTdsClient.h"
#include "common/SqlMessage.h"
#include "tds/ByteReader.h"
#include "tds/Login7.h"
#include "tds/MessageAssembler.h"
#include "tds/ProtocolError.h"
#include "tds/ResponseWriter.h"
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
        {"invalid utf-8 replaced", {TypeId::VarChar, 4}, std::string("a\xFF"), "04006100fdff"},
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

// Beyond 4,000 characters text goes in PLP form, which a client before 7.2 cannot read.
TEST(TdsValueEncoding, TextLongerThanItsColumnIsRefusedNotCut) {
    EXPECT_EQ(encoded({TypeId::VarChar, 2}, std::string("ab")), "040061006200");
    const std::string wide(4001, 'x');
    EXPECT_EQ(encoded({TypeId::VarChar, 6000}, wide).substr(0, 24), "421f000000000000421f0000");
    const struct {
        SqlType type;
        std::string text;
        TdsVersion version;
    } refused[] = {{{TypeId::VarChar, 2}, "abc", TdsVersion::V7_4},
                   {{TypeId::VarChar, 6000}, wide, TdsVersion::V7_1},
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
