// Bad input from one client ends that client's session only; the server goes on serving
// everyone else.
#include "OdbcTestClient.h"
#include "RawTdsClient.h"
#include "StandinProcess.h"

#include <gtest/gtest.h>

using testsupport::OdbcTestClient;
using testsupport::StandinProcess;

namespace {

std::vector<std::uint8_t> header(std::uint8_t type, std::uint8_t status, std::uint16_t length) {
    return {type,
            status,
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length),
            0,
            0,
            1,
            0};
}

struct BadInput {
    const char* name;
    bool afterLogin;
    std::vector<std::uint8_t> bytes;
    bool clientCloses = false; // the client hangs up halfway instead
};

std::vector<BadInput> badInputs() {
    auto login = tdstest::login7Payload({});
    auto brokenLogin = login;
    brokenLogin[44] = 0xFF; // password offset beyond the record
    brokenLogin[45] = 0x7F;
    auto packetOf = [](std::uint8_t type, std::vector<std::uint8_t> body) {
        auto p = header(type, 0x01, static_cast<std::uint16_t>(body.size() + 8));
        p.insert(p.end(), body.begin(), body.end());
        return p;
    };
    auto truncated = header(0x01, 0x01, 400);
    truncated.resize(100, 'x');
    std::vector<std::uint8_t> shortHeaders = {2, 0, 0, 0}; // ALL_HEADERS length below 4
    return {
        {"length below the header", false, header(0x12, 0x01, 4)},
        {"length beyond any packet size", false, header(0x12, 0x01, 0xFFFF)},
        {"unknown packet type", false, packetOf(0x7F, {1, 2, 3})},
        {"batch before login", false, packetOf(0x01, tdstest::utf16le("select 1"))},
        {"login offsets outside the record", false, packetOf(0x10, brokenLogin)},
        {"login shorter than its fixed part", false, packetOf(0x10, {0x20, 0, 0, 0, 1, 2})},
        {"prelogin option beyond the message", false,
         packetOf(0x12, {0x00, 0x00, 0x40, 0x00, 0x06, 0xFF})},
        {"truncated packet, then hang-up", false, truncated, true},
        {"second login after login", true, packetOf(0x10, login)},
        {"ALL_HEADERS shorter than itself", true, packetOf(0x01, shortHeaders)},
        {"RPC cut inside its name", true, packetOf(0x03, {22, 0, 0, 0, 18, 0, 0, 0, 2, 0, 0, 0,
                                                          0,  0, 0, 0, 0,  0, 1, 0, 0, 0, 9, 0})},
    };
}

TEST(ServerRobustness, MalformedInputEndsOnlyThatSession) {
    StandinProcess server;
    OdbcTestClient bystander(server.odbcConnectionString());
    tdstest::LoginOptions sa;
    sa.password = server.saPassword();

    for (const auto& input : badInputs()) {
        tdstest::RawTdsClient raw(server.port());
        if (input.afterLogin)
            raw.login(sa);
        raw.sendRaw(input.bytes);
        if (input.clientCloses) {
            // Nothing can be asserted on a closed socket; the server must simply survive it.
            continue;
        }
        EXPECT_TRUE(raw.serverCloses()) << input.name;
        EXPECT_EQ(bystander.scalar("select 7"), "7") << input.name;
    }
    OdbcTestClient newcomer(server.odbcConnectionString());
    EXPECT_EQ(newcomer.scalar("select 8"), "8");
    EXPECT_EQ(bystander.scalar("select 9"), "9");
}

TEST(ServerRobustness, LargeResultsAreSplitAtTheNegotiatedPacketSize) {
    StandinProcess server;
    tdstest::RawTdsClient raw(server.port());
    tdstest::LoginOptions options;
    options.password = server.saPassword();
    options.packetSize = 512;
    auto login = raw.login(options);
    ASSERT_EQ(login.packets.size(), 1u) << "the login reply is one packet";
    EXPECT_EQ(raw.packetSize, 512u);

    std::string text(700, 'x');
    text += "尾";
    auto reply = raw.batch("SELECT N'" + text + "' AS t, N'" + text + "' AS u");
    ASSERT_GT(reply.packets.size(), 2u);
    for (std::size_t k = 0; k < reply.packets.size(); ++k) {
        const auto& p = reply.packets[k];
        bool last = k + 1 == reply.packets.size();
        EXPECT_EQ(p.type, 0x04);
        EXPECT_EQ(p.status, last ? 0x01 : 0x00) << k;
        if (!last) {
            EXPECT_EQ(p.length, 512u) << k;
        }
        EXPECT_LE(p.length, 512u);
    }
    const auto* row = reply.find(tdstest::token::row);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->values, (std::vector<std::string>{text, text}));

    // Through the driver, asking for the largest size.
    OdbcTestClient client(server.odbcConnectionString() + "PacketSize=32767;");
    auto rows = client.query("SELECT N'" + text + "'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], text);
}

// Texts that quote a long literal are cut as SQL Server cuts them (2,044 characters and
// "..."), so every length field of the token stays right and the session goes on.
TEST(ServerRobustness, MessagesQuotingLongTextsAreCutAndKeepTheSession) {
    StandinProcess server;
    tdstest::RawTdsClient raw(server.port());
    tdstest::LoginOptions options;
    options.password = server.saPassword();
    raw.login(options);
    std::string literal(40000, '7');
    literal[0] = 'x';
    struct Case {
        std::string sql;
        int number;
    } cases[] = {{"select 1 + '" + literal + "'", 245},
                 {"select '" + literal, 105},
                 {"select N'" + literal + "尾", 105}};
    for (const auto& c : cases) {
        auto reply = raw.batch(c.sql);
        ASSERT_EQ(reply.errorNumbers(), std::vector<int>{c.number});
        const auto* error = reply.find(tdstest::token::error);
        EXPECT_EQ(tdstest::utf16le(error->text).size(), 2 * 2047u);
        EXPECT_TRUE(error->text.ends_with(std::string(10, '7') + "..."))
            << error->text.substr(0, 80);
        EXPECT_EQ(raw.batch("select 1").lastDone().rowCount, 1u);
    }
    OdbcTestClient client(server.odbcConnectionString());
    auto result = client.run("select 1 + '" + literal + "'");
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(client.scalar("select 2"), "2");
}

} // namespace

// An RPC call of sp_executesql whose one parameter, @p, is given as its TYPE_INFO and value
// bytes.
std::vector<std::uint8_t> rpcWithParameter(const std::vector<std::uint8_t>& typeAndValue) {
    auto payload = tdstest::allHeaders();
    payload.insert(payload.end(), {0xFF, 0xFF, 10, 0, 0, 0}); // sp_executesql, no options
    payload.push_back(2);                                     // name of 2 characters
    auto name = tdstest::utf16le("@p");
    payload.insert(payload.end(), name.begin(), name.end());
    payload.push_back(0); // status: by value
    payload.insert(payload.end(), typeAndValue.begin(), typeAndValue.end());
    return payload;
}

struct UndecodableParameter {
    const char* name;
    std::vector<std::uint8_t> typeAndValue;
    int error;
    const char* detail;
};

std::vector<UndecodableParameter> undecodableParameters() {
    const char* length = "Data type 0x%02X has an invalid data length or metadata length.";
    return {
        {"time of scale 8", {0x29, 8, 5, 0, 0, 0, 0, 0}, 8016, length},
        {"time of one day", {0x29, 0, 3, 0x80, 0x51, 0x01}, 8023, "data type time."},
        {"time of length 4 at scale 0", {0x29, 0, 4, 0, 0, 0, 0}, 8016, length},
        {"date after 9999-12-31", {0x28, 3, 0xDB, 0xB9, 0x37}, 8023, "data type date."},
        {"datetime2 shorter than its scale", {0x2A, 3, 6, 0, 0, 0, 0, 0, 0}, 8016, length},
        {"datetime past the day's last tick",
         {0x3D, 0, 0, 0, 0, 0x00, 0x8C, 0x8B, 0x01},
         8023,
         "data type datetime."},
        {"smalldatetime of minute 1440",
         {0x3A, 0, 0, 0xA0, 0x05},
         8023,
         "data type smalldatetime."},
        {"decimal with scale above precision",
         {0x6A, 17, 5, 6, 5, 1, 1, 0, 0, 0},
         8023,
         "data type decimal."},
        {"decimal with more digits than precision",
         {0x6A, 17, 5, 0, 5, 1, 0xA0, 0x86, 0x01, 0},
         8023,
         "data type decimal."},
        {"integer of 3 bytes", {0x26, 3, 3, 1, 2, 3}, 8016, length},
        {"int value longer than int", {0x26, 4, 8, 1, 0, 0, 0, 0, 0, 0, 0}, 8016, length},
        {"national text of odd length",
         {0xE7, 20, 0, 0, 0, 0, 0, 0, 3, 0, 'a', 0, 'b'},
         8016,
         length},
        {"text longer than declared",
         {0xA7, 2, 0, 0, 0, 0, 0, 0, 3, 0, 'a', 'b', 'c'},
         8016,
         length},
    };
}

TEST(ServerRobustness, UndecodableRpcParameterFailsItsRequestAndKeepsTheSession) {
    StandinProcess server;
    tdstest::LoginOptions sa;
    sa.password = server.saPassword();
    tdstest::RawTdsClient raw(server.port());
    raw.login(sa);

    for (const auto& bad : undecodableParameters()) {
        raw.sendMessage(0x03, rpcWithParameter(bad.typeAndValue));
        auto reply = raw.readReply();
        ASSERT_TRUE(reply) << bad.name << ": the server closed the connection";
        ASSERT_EQ(reply->errorNumbers(), std::vector<int>{bad.error}) << bad.name;
        char detail[160];
        std::snprintf(detail, sizeof detail, bad.detail, bad.typeAndValue[0]);
        const std::string& text = reply->find(tdstest::token::error)->text;
        EXPECT_NE(text.find("Parameter 1 (\"@p\"): "), std::string::npos) << text;
        EXPECT_NE(text.find(detail), std::string::npos) << bad.name << ": " << text;
        EXPECT_EQ(raw.batch("select 5").find(tdstest::token::row)->values,
                  std::vector<std::string>{"5"})
            << bad.name;
    }
}

// What a fuzzer sent: a TIME of scale 0 in eight bytes holding about 1.7 * 10^18 seconds, whose
// scaling to nanoseconds overflowed.
TEST(ServerRobustness, TimeParameterFarBeyondADayIsRefused) {
    const std::vector<std::uint8_t> found = {
        0x03, 0x01, 0x00, 0x40, 0x00, 0x00, 0x01, 0x00, 0x16, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x00, 0x01, 0x01, 0x00, 0x16,
        0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x2F, 0x02, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x29, 0x00, 0x08, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0xB8,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x16, 0x00, 0x00};
    StandinProcess server;
    tdstest::LoginOptions sa;
    sa.password = server.saPassword();
    tdstest::RawTdsClient raw(server.port());
    raw.login(sa);

    raw.sendRaw(found);
    auto reply = raw.readReply();
    ASSERT_TRUE(reply) << "the server closed the connection";
    EXPECT_EQ(reply->errorNumbers(), std::vector<int>{8016});
    EXPECT_EQ(raw.batch("select 6").find(tdstest::token::row)->values,
              std::vector<std::string>{"6"});
}
