// The language a client asks for in LOGIN7, and SET LANGUAGE, as the wire shows them: the
// ENVCHANGE and message 5703 name the session's language, and a language the server does not
// have fails the login.
#include "RawTdsClient.h"
#include "StandinProcess.h"

#include <gtest/gtest.h>

using testsupport::StandinProcess;

namespace {

class LoginLanguage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new StandinProcess(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static tdstest::LoginOptions loginAsking(const std::string& language) {
        tdstest::LoginOptions options;
        options.password = server_->saPassword();
        options.language = language;
        return options;
    }
    // The language ENVCHANGE of a reply and the text of its message 5703.
    static std::pair<std::string, std::string> languageChange(const tdstest::Reply& reply) {
        std::pair<std::string, std::string> found;
        for (const auto& t : reply.tokens) {
            if (t.type == tdstest::token::envChange && t.envType == 2)
                found.first = t.text;
            if (t.type == tdstest::token::info && t.number == 5703)
                found.second = t.text;
        }
        return found;
    }
    static std::vector<std::string> firstRow(tdstest::RawTdsClient& client, const std::string& sql,
                                             std::uint8_t extraStatus = 0) {
        const tdstest::Reply reply = client.batch(sql, extraStatus);
        const auto* row = reply.find(tdstest::token::row);
        return row ? row->values : std::vector<std::string>{};
    }
    inline static StandinProcess* server_ = nullptr;
};

TEST_F(LoginLanguage, TheLanguageAskedIsTheSessionsAndTheLoginSaysSo) {
    struct Case {
        const char* asked;
        const char* language;
        const char* dateFirst;
        const char* fourthOfMarch;
    };
    const Case cases[] = {
        {"", "us_english", "7", "03/04/2020"},
        {"us_english", "us_english", "7", "03/04/2020"},
        {"English", "us_english", "7", "03/04/2020"},
        {"British", "British", "1", "04/03/2020"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        tdstest::RawTdsClient client(server_->port());
        auto reply = client.login(loginAsking(c.asked));
        ASSERT_TRUE(reply.errorNumbers().empty());
        EXPECT_EQ(languageChange(reply),
                  std::make_pair(std::string(c.language),
                                 "Changed language setting to " + std::string(c.language) + "."));
        EXPECT_EQ(firstRow(client, std::string("select @@language, @@datefirst, month(cast('") +
                                       c.fourthOfMarch + "' as datetime))"),
                  (std::vector<std::string>{c.language, c.dateFirst, "3"}));
    }
}

TEST_F(LoginLanguage, ALanguageTheServerLacksFailsTheLogin) {
    for (const char* asked : {"klingon", "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87"}) {
        SCOPED_TRACE(asked);
        tdstest::RawTdsClient client(server_->port());
        auto reply = client.login(loginAsking(asked));
        ASSERT_EQ(reply.errorNumbers(), (std::vector<int>{4019, 18456}));
        EXPECT_EQ(reply.find(tdstest::token::loginAck), nullptr);
        EXPECT_EQ(reply.find(tdstest::token::error)->text,
                  "Language requested in login '" + std::string(asked) +
                      "' is not an official language name on this SQL Server. Login fails.");
        EXPECT_TRUE(client.serverCloses());
    }
}

TEST_F(LoginLanguage, SetLanguageTellsTheClientAndAResetGoesBackToTheLogins) {
    tdstest::RawTdsClient client(server_->port());
    client.login(loginAsking("British"));
    EXPECT_EQ(languageChange(client.batch("set language us_english")),
              std::make_pair(std::string("us_english"),
                             std::string("Changed language setting to us_english.")));
    client.batch("set textsize 10; set datefirst 3");
    EXPECT_EQ(firstRow(client, "select @@language, @@datefirst, @@textsize"),
              (std::vector<std::string>{"us_english", "3", "10"}));
    EXPECT_EQ(firstRow(client, "select @@language, @@datefirst, @@textsize", 0x08),
              (std::vector<std::string>{"British", "1", "-1"}))
        << "a reset, as a pooled connection asks";
}

} // namespace
