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
