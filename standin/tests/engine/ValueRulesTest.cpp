#include "engine/values/SqliteFunctions.h"
#include "engine/values/ValueConversion.h"

#include <gtest/gtest.h>

namespace standin {
namespace {

TEST(TextRulesTest, LikeFollowsTsqlWildcards) {
    struct Case {
        const char* value;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"tvx_pro", "tvx%", true},
        {"TVX_PRO", "tvx_pro", true},
        {"tvxApro", "tvx[_]pro", false},
        {"tvx_pro", "tvx[_]pro", true},
        {"abc", "a_c", true},
        {"ac", "a_c", false},
        {"abc", "[a-b]bc", true},
        {"cbc", "[a-b]bc", false},
        {"cbc", "[^a-b]bc", true},
        {"中文版本", "%版%", true},
        {"中文", "中_", true},
        {"", "%", true},
        {"abc", "%%c", true},
        {"abcabd", "%ab_", true},
        {"a%c", "a!%c", true},
        {"abc", "a!%c", false},
        {"[x", "[x", true},
        {"x", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " LIKE " + c.pattern);
        EXPECT_EQ(engine::likeMatches(c.value, c.pattern, '!'), c.matches);
    }
}

TEST(TextRulesTest, DateTimeTextsReadAsSqlServerReadsThem) {
    struct Case {
        const char* text;
        const char* canonical; // "" for no date
    };
    const Case cases[] = {
        {"2024-01-02", "2024-01-02 00:00:00.000"},
        {"20240102", "2024-01-02 00:00:00.000"},
        {"2024/01/02 03:04", "2024-01-02 03:04:00.000"},
        {"2024-01-02T03:04:05.1", "2024-01-02 03:04:05.100"},
        {" 2024-01-02 03:04:05.345 ", "2024-01-02 03:04:05.347"},
        {"2024-12-31 23:59:59.999", "2025-01-01 00:00:00.000"},
        {"2023-02-29", ""},
        {"2024-13-01", ""},
        {"1700-01-01", ""},
        {"2024-01-02 24:00", ""},
        {"yesterday", ""},
        {"2024-01-02x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(engine::parseDateTime(c.text).value_or(""), c.canonical);
    }
}

TEST(TextRulesTest, StoredValuesConvertOrFailLikeSqlServer) {
    auto errorOf = [](const Value& value, SqlType type) {
        try {
            engine::convertForColumn(value, type);
        } catch (const SqlError& error) {
            return error.message().number;
        }
        return 0;
    };
    SqlType tinyint{TypeId::TinyInt}, bit{TypeId::Bit}, money{TypeId::Money};
    SqlType decimal{TypeId::Decimal, 0, 5, 2}, varchar3{TypeId::VarChar, 3};
    EXPECT_EQ(engine::convertForColumn(std::string(" 42 "), tinyint), Value(std::int64_t{42}));
    EXPECT_EQ(engine::convertForColumn(std::string("TRUE"), bit), Value(std::int64_t{1}));
    EXPECT_EQ(engine::convertForColumn(2.5, SqlType{TypeId::Int}), Value(std::int64_t{2}));
    EXPECT_EQ(engine::convertForColumn(std::string("12.345"), decimal),
              Value(std::string("12.35")));
    EXPECT_EQ(engine::convertForColumn(std::string("ab   "), varchar3), Value(std::string("ab ")));
    EXPECT_EQ(engine::toResultValue(std::int64_t{7}, money), Value(std::string("7.0000")));
    EXPECT_EQ(errorOf(std::int64_t{256}, tinyint), 8115);
    EXPECT_EQ(errorOf(std::string("4x"), tinyint), 245);
    EXPECT_EQ(errorOf(std::string("1e3"), decimal), 8114);
    EXPECT_EQ(errorOf(1000.0, decimal), 8115);
    EXPECT_EQ(errorOf(std::string("abcd"), varchar3), 8152);
    EXPECT_EQ(errorOf(std::string("中文字符"), varchar3), 8152);
    EXPECT_EQ(errorOf(std::string("中文字"), varchar3), 0);
    EXPECT_EQ(errorOf(std::string("x"), money), 235);
}

} // namespace
} // namespace standin
