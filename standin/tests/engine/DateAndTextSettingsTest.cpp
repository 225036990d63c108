// SET DATEFORMAT, DATEFIRST, LANGUAGE and TEXTSIZE through the real server and the FreeTDS
// ODBC driver: each changes what the session's later statements do, and a value the server
// cannot take is refused.
#include "OdbcTestClient.h"
#include "StandinProcess.h"

#include <gtest/gtest.h>
#include <sql.h>

namespace {

using testsupport::OdbcTestClient;
using testsupport::StandinProcess;
using Rows = std::vector<std::vector<testsupport::Cell>>;

class DateAndTextSettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new StandinProcess(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static OdbcTestClient connect() { return OdbcTestClient(server->odbcConnectionString()); }
    // The day a text names when the session converts it to the type, as yyyymmdd.
    static std::string dayOf(OdbcTestClient& client, const std::string& type,
                             const std::string& text) {
        return client.scalar("declare @v " + type + " = '" + text +
                             "'; select year(@v) * 10000 + month(@v) * 100 + day(@v)");
    }
    inline static StandinProcess* server = nullptr;
};

TEST_F(DateAndTextSettingsTest, DateFormatOrdersTheNumbersOfATextDateAsEachTypeReadsThem) {
    struct Case {
        const char* order;
        const char* type;
        const char* text;
        const char* day;
    };
    const Case cases[] = {
        {"mdy", "datetime", "03/04/2020", "20200304"},
        {"dmy", "datetime", "03/04/2020", "20200403"},
        {"dmy", "date", "31/12/2020", "20201231"},
        {"dmy", "datetime2", "31/12/2008 09:01:01.1234567", "20081231"},
        // datetime and smalldatetime read a year-first date by the order too: year, day, month.
        {"dmy", "datetime", "2020-04-03", "20200304"},
        {"dmy", "smalldatetime", "2020/04/03 10:30", "20200304"},
        {"mdy", "datetime", "2020-04-03", "20200403"},
        // The newer types read it as year, month, day whatever the order.
        {"dmy", "date", "2020-04-03", "20200403"},
        {"dmy", "datetime2", "2020-04-03", "20200403"},
        {"dmy", "datetimeoffset", "2020-04-03 10:00 +02:00", "20200403"},
        // Forms that never depend on it.
        {"dmy", "datetime", "20200403", "20200403"},
        {"dmy", "datetime", "2020-04-03T10:00:00", "20200403"},
        {"ymd", "datetime", "20/04/03", "20200403"},
        {"ydm", "datetime", "2020/03/04", "20200403"},
        {"myd", "datetime", "04/2020/03", "20200403"},
        {"dym", "datetime", "03/2020/04", "20200403"},
    };
    OdbcTestClient client = connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.order) + " " + c.type + " " + c.text);
        client.exec(std::string("set dateformat ") + c.order);
        EXPECT_EQ(dayOf(client, c.type, c.text), c.day);
    }
    client.exec("set dateformat dmy");
    EXPECT_EQ(client.run("declare @v datetime2 = '12/31/2008'").nativeErrors(),
              std::vector<int>{241});
}

TEST_F(DateAndTextSettingsTest, DayFirstTextIsStoredAsThatDayAndStoredDatesKeepTheirDay) {
    OdbcTestClient client = connect();
    client.exec("create database day_first; use day_first; "
                "create table t (d datetime, small smalldatetime, later datetime2)");
    client.exec("set dateformat dmy; insert into t (d) values ('03/04/2020')");
    // Moving a stored date into another date column never reads it by the session's order.
    client.exec("set dateformat dmy; update t set small = d, later = d");
    EXPECT_EQ(client.query("set dateformat dmy; select month(d), day(d), month(small), day(small), "
                           "month(later), day(later) from t where d = '03/04/2020'"),
              (Rows{{"4", "3", "4", "3", "4", "3"}}));
    EXPECT_EQ(client.scalar("select count(*) from t where d = '03/04/2020'"), "1")
        << "the session keeps its order from batch to batch";
    OdbcTestClient other = connect();
    EXPECT_EQ(other.scalar("select count(*) from day_first..t where d = '04/03/2020'"), "1")
        << "another session reads by the default order, mdy";
}

TEST_F(DateAndTextSettingsTest, DateFirstNumbersTheWeekdaysAndStartsTheWeeks) {
    OdbcTestClient client = connect();
    EXPECT_EQ(client.query("select @@datefirst, datepart(weekday, '20200405')"),
              (Rows{{"7", "1"}}));
    // 2020-04-05 and 2020-01-05 are Sundays; 2020 began on a Wednesday.
    for (int first = 1; first <= 7; ++first) {
        SCOPED_TRACE(first);
        client.exec("declare @first int = " + std::to_string(first) + "; set datefirst @first");
        const std::string sunday = std::to_string((7 - first % 7) % 7 + 1);
        const std::string week = first >= 4 ? "2" : "1";
        EXPECT_EQ(client.query("select @@datefirst, datepart(dw, '20200405'), "
                               "datename(weekday, '20200405'), datepart(week, '20200105'), "
                               "datediff(week, '20200101', '20200105')"),
                  (Rows{{std::to_string(first), sunday, "Sunday", week, "1"}}));
    }
}

TEST_F(DateAndTextSettingsTest, TextSizeCutsLongValuesOnTheirWayToTheClient) {
    OdbcTestClient client = connect();
    client.exec("create database long_values; use long_values; "
                "create table t (v varchar(max), n nvarchar(max), s varchar(50)); "
                "insert into t values (replicate(cast('abc' as varchar(max)), 2000), "
                "replicate(cast(N'\u4E00\u4E8C' as nvarchar(max)), 3000), 'abcdefghijklmn')");
    EXPECT_EQ(client.query("select @@textsize, len(v), len(n) from t"),
              (Rows{{"-1", "6000", "6000"}}));
    const std::string whole = client.scalar("select v from t");
    EXPECT_EQ(whole.size(), 6000u);

    client.exec("set textsize 11");
    EXPECT_EQ(client.query("select v, n, s, @@textsize from t"),
              (Rows{{"abcabcabcab", "\u4E00\u4E8C\u4E00\u4E8C\u4E00", "abcdefghijklmn", "11"}}));
    EXPECT_EQ(client.query("declare @all varchar(max); select @all = v from t; select len(@all)"),
              (Rows{{"6000"}}))
        << "only what goes to the client is cut";

    client.exec("set textsize 0");
    EXPECT_EQ(client.query("select @@textsize"), (Rows{{"4096"}}));
    EXPECT_EQ(client.scalar("select v from t").size(), 4096u);
    client.exec("declare @size int = -1; set textsize @size");
    EXPECT_EQ(client.scalar("select v from t"), whole);
}

TEST_F(DateAndTextSettingsTest, LanguageBringsItsDateOrderAndFirstDay) {
    OdbcTestClient client = connect();
    EXPECT_EQ(client.query("select @@language"), (Rows{{"us_english"}}));
    auto british = client.run("set dateformat ymd; set language British");
    ASSERT_TRUE(british.succeeded);
    ASSERT_EQ(british.diagnostics.size(), 1u);
    EXPECT_EQ(british.diagnostics[0].nativeError, 5703);
    EXPECT_NE(british.diagnostics[0].message.find("Changed language setting to British."),
              std::string::npos);
    EXPECT_EQ(client.query("select @@language, @@datefirst"), (Rows{{"British", "1"}}));
    EXPECT_EQ(dayOf(client, "datetime", "03/04/2020"), "20200403");
    // Another session watching sees the same.
    OdbcTestClient watcher = connect();
    EXPECT_EQ(watcher.query("select language, date_format, date_first, text_size "
                            "from sys.dm_exec_sessions where session_id = " +
                            client.scalar("select @@spid")),
              (Rows{{"British", "dmy", "1", "-1"}}));

    client.exec("set language [british english]");
    EXPECT_EQ(client.query("select @@language"), (Rows{{"British"}}));
    client.exec("set language 'English'");
    EXPECT_EQ(client.query("select @@language, @@datefirst"), (Rows{{"us_english", "7"}}));
    EXPECT_EQ(dayOf(client, "datetime", "03/04/2020"), "20200304");
}

TEST_F(DateAndTextSettingsTest, ValuesTheServerCannotTakeAreRefusedAndChangeNothing) {
    struct Case {
        const char* set;
        int error;
        const char* text;
    };
    const Case cases[] = {
        {"set dateformat xyz", 2741, "SET DATEFORMAT date order 'xyz' is invalid."},
        {"declare @f varchar(9) = 'dd/mm'; set dateformat @f", 2741,
         "SET DATEFORMAT date order 'dd/mm' is invalid."},
        {"set datefirst 8", 2742, "SET DATEFIRST 8 is out of range."},
        {"set datefirst 0", 2742, "SET DATEFIRST 0 is out of range."},
        {"set language klingon", 2740,
         "SET LANGUAGE failed because 'klingon' is not an official language name or a language "
         "alias on this SQL Server."},
        // Its messages and month names are not the stand-in's to give.
        {"set language N'\u7B80\u4F53\u4E2D\u6587'", 2740, "'\u7B80\u4F53\u4E2D\u6587'"},
        {"set textsize -2", 40000, "SET TEXTSIZE -2"},
    };
    OdbcTestClient client = connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        auto refused = client.run(c.set);
        EXPECT_FALSE(refused.succeeded);
        ASSERT_EQ(refused.nativeErrors(), std::vector<int>{c.error});
        EXPECT_NE(refused.diagnostics[0].message.find(c.text), std::string::npos)
            << refused.diagnostics[0].message;
        EXPECT_EQ(client.query("select @@language, @@datefirst, @@textsize"),
                  (Rows{{"us_english", "7", "-1"}}));
        EXPECT_EQ(dayOf(client, "datetime", "03/04/2020"), "20200304");
    }
}

TEST_F(DateAndTextSettingsTest, SettingsMadeInsideExecuteSqlEndWithIt) {
    OdbcTestClient client = connect();
    // A bound parameter makes the driver send the statement through sp_executesql.
    auto inside = client.runPrepared("set dateformat dmy; set datefirst 1; set language British; "
                                     "set textsize 5; select @@datefirst, @@language, "
                                     "@@textsize, month(cast('03/04/2020' as datetime)) + ?",
                                     {{{SQL_INTEGER, "0", 10, 0}}});
    ASSERT_EQ(inside.size(), 1u);
    ASSERT_TRUE(inside[0].succeeded);
    ASSERT_FALSE(inside[0].results.empty());
    EXPECT_EQ(inside[0].results.back().rows, (Rows{{"1", "British", "5", "4"}}));
    EXPECT_EQ(client.query("select @@datefirst, @@language, @@textsize"),
              (Rows{{"7", "us_english", "-1"}}));
    EXPECT_EQ(dayOf(client, "datetime", "03/04/2020"), "20200304");
}

} // namespace
