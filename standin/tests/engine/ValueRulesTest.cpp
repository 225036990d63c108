#include "common/ValueText.h"
#include "engine/values/DecimalArithmetic.h"
#include "engine/values/SqliteFunctions.h"
#include "engine/values/TypeSystem.h"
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

TEST(TextRulesTest, ValuesConvertToEachDateTypeAsSqlServerConvertsThem) {
    const SqlType datetime{TypeId::DateTime}, small{TypeId::SmallDateTime}, date{TypeId::Date};
    auto time = [](int scale) {
        return SqlType{TypeId::Time, 0, 0, scale};
    };
    auto datetime2 = [](int scale) {
        return SqlType{TypeId::DateTime2, 0, 0, scale};
    };
    auto offset = [](int scale) {
        return SqlType{TypeId::DateTimeOffset, 0, 0, scale};
    };
    struct Case {
        Value value;
        SqlType type;
        const char* expected; // the stored text, or the error number
    };
    const Case cases[] = {
        // Unpadded, slashed, compact, month-first and ISO 8601 forms.
        {"2011-12-4 10:04:23", datetime, "2011-12-04 10:04:23.000"},
        {"2011-12-4 10:04:23", small, "2011-12-04 10:04:00.000"},
        {"2011-12-4 10:04:23", datetime2(7), "2011-12-04 10:04:23.0000000"},
        {"2011-1-5", date, "2011-01-05"},
        {"2011/12/4", datetime2(0), "2011-12-04 00:00:00"},
        {"12/4/2011 10:04 PM", datetime, "2011-12-04 22:04:00.000"},
        {"12/4/11", date, "2011-12-04"},
        {"20111204 7:05", datetime, "2011-12-04 07:05:00.000"},
        {"2011-12-04T10:04:23.1234567Z", offset(7), "2011-12-04 10:04:23.1234567 +00:00"},
        {"2011-12-04 10:04:23.1234567 -08:00", offset(3), "2011-12-04 10:04:23.123 -08:00"},
        {"2011-12-04 10:04:23", offset(0), "2011-12-04 10:04:23 +00:00"},
        {"2011-12-04 10:04:23.1234567 +05:00", datetime2(7), "2011-12-04 10:04:23.1234567"},
        {"10:04:23.12345678", time(7), "10:04:23.1234567"},
        {"10:04", time(2), "10:04:00.00"},
        {"10:04", datetime, "1900-01-01 10:04:00.000"},
        {"0001-01-01", date, "0001-01-01"},
        {"9999-12-31 23:59:59.9999999", datetime2(7), "9999-12-31 23:59:59.9999999"},
        // Each type rounds to its own precision.
        {"23:59:59.9999999", time(0), "00:00:00"},
        {"10:04:23.126", time(2), "10:04:23.13"},
        {"2011-12-31 23:59:59.9999999", datetime2(6), "2012-01-01 00:00:00.000000"},
        {"2011-12-04 10:04:23.0016", datetime, "2011-12-04 10:04:23.000"},
        {"2011-12-04 10:04:23.0017", datetime, "2011-12-04 10:04:23.003"},
        {"2011-12-04 10:04:29.998", small, "2011-12-04 10:04:00.000"},
        {"2011-12-04 10:04:30", small, "2011-12-04 10:05:00.000"},
        {"2079-06-06 23:59", small, "2079-06-06 23:59:00.000"},
        // Between the types, as the text of one is read as another.
        {"2011-12-04 10:04:23.1234567", datetime, "2011-12-04 10:04:23.123"},
        {"2011-12-04 10:04:23.997", date, "2011-12-04"},
        {"2011-12-04", datetime2(3), "2011-12-04 00:00:00.000"},
        {"2011-12-04 23:30:00.0000000 -05:00", date, "2011-12-04"},
        {"2011-12-04 10:04:23.1234567", time(4), "10:04:23.1235"},
        {std::int64_t{40000}, datetime, "2009-07-08 00:00:00.000"},
        // Out of range: 242; no date: 241; numbers only for datetime and smalldatetime.
        {"2080-01-01", small, "242"},
        {"1899-12-31", small, "242"},
        {"2079-06-06 23:59:30", small, "242"},
        {"1752-12-31", datetime, "242"},
        {"2011-02-29", date, "241"},
        {"2011-12-04 24:00", datetime2(7), "241"},
        {"2011-12-04 10:04:23 +05:00", datetime, "241"},
        {"2011-12-04 10:00 +15:00", offset(7), "241"},
        {"2011-12", date, "241"},
        {"tomorrow", time(7), "241"},
        {std::int64_t{1}, date, "529"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(valueText(c.value) + " as " + engine::declaredType(c.type));
        std::string got;
        try {
            got = valueText(engine::convertForColumn(c.value, c.type));
        } catch (const SqlError& error) {
            got = std::to_string(error.message().number);
        }
        EXPECT_EQ(got, c.expected);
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

// Signs, rounding and the 38-digit limit, where 128-bit arithmetic would wrap or a double
// would round.
TEST(DecimalRulesTest, ArithmeticOnExactValues) {
    using engine::ArithmeticOperator;
    const std::string nines(38, '9');
    struct Case {
        ArithmeticOperator op;
        std::string a;
        std::string b;
        int scale;
        std::string result; // empty: beyond 38 digits
    };
    const Case cases[] = {
        {ArithmeticOperator::Add, "-1.25", "1.25", 2, "0.00"},
        {ArithmeticOperator::Subtract, "0.005", "0.01", 2, "-0.01"}, // half away from zero
        {ArithmeticOperator::Add, "0.5", "-0.4", 0, "0"},
        {ArithmeticOperator::Add, nines, "1", 0, ""},
        {ArithmeticOperator::Subtract, "-" + nines, "-1", 0, "-" + std::string(37, '9') + "8"},
        {ArithmeticOperator::Multiply, nines, nines, 0, ""},
        {ArithmeticOperator::Multiply, "0." + nines, "0." + nines, 6, "1.000000"},
        {ArithmeticOperator::Multiply, "-2.5", "0.3", 0, "-1"},
        {ArithmeticOperator::Multiply, "12345678901234567890", "1234567890123456789", 0,
         "15241578753238836750190519987501905210"},
        {ArithmeticOperator::Divide, "-2", "3", 6, "-0.666666"}, // cut, not rounded
        {ArithmeticOperator::Divide, "1", "0." + std::string(36, '0') + "1", 0,
         "1" + std::string(37, '0')},
        {ArithmeticOperator::Divide, nines, "0.1", 0, ""},
        {ArithmeticOperator::Modulo, "-7.5", "2", 1, "-1.5"}, // the dividend's sign
        {ArithmeticOperator::Modulo, "7.5", "-2", 1, "1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " op " + c.b);
        ExactDecimal a, b;
        ASSERT_EQ(parseDecimalText(c.a, writtenScale(c.a), a), DecimalParse::Ok);
        ASSERT_EQ(parseDecimalText(c.b, writtenScale(c.b), b), DecimalParse::Ok);
        auto result = engine::computeDecimal(c.op, a, b, c.scale);
        EXPECT_EQ(result ? decimalText(*result) : std::string(), c.result);
    }
    const auto whole = [](const char* text) {
        ExactDecimal value;
        parseDecimalText(text, writtenScale(text), value);
        return engine::wholePart(value);
    };
    EXPECT_EQ(whole("-9223372036854775808.9"), std::numeric_limits<long long>::min());
    EXPECT_EQ(whole("9223372036854775807.9"), std::numeric_limits<long long>::max());
    EXPECT_EQ(whole("9223372036854775808"), std::nullopt);
    EXPECT_EQ(whole("-0.9"), 0);
}

// SQL Server's precision and scale of a result, with the scale given up past 38 digits.
TEST(DecimalRulesTest, ResultShapes) {
    using engine::ArithmeticOperator;
    struct Case {
        ArithmeticOperator op;
        engine::DecimalShape a, b, result;
    };
    const Case cases[] = {
        {ArithmeticOperator::Add, {10, 2}, {5, 4}, {13, 4}},
        {ArithmeticOperator::Add, {38, 10}, {38, 10}, {38, 10}},
        {ArithmeticOperator::Add, {38, 0}, {38, 38}, {38, 0}},
        {ArithmeticOperator::Multiply, {10, 2}, {10, 2}, {21, 4}},
        {ArithmeticOperator::Multiply, {38, 19}, {19, 4}, {38, 6}},
        {ArithmeticOperator::Multiply, {38, 38}, {10, 0}, {38, 27}},
        {ArithmeticOperator::Divide, {2, 1}, {10, 0}, {13, 12}},
        {ArithmeticOperator::Divide, {19, 4}, {19, 4}, {38, 19}},
        {ArithmeticOperator::Divide, {38, 0}, {38, 0}, {38, 6}},
        {ArithmeticOperator::Modulo, {2, 1}, {10, 0}, {2, 1}},
    };
    for (const Case& c : cases) {
        engine::DecimalShape shape = engine::resultShape(c.op, c.a, c.b);
        EXPECT_EQ(shape.precision, c.result.precision) << static_cast<int>(c.op);
        EXPECT_EQ(shape.scale, c.result.scale) << static_cast<int>(c.op);
    }
}

} // namespace
} // namespace standin
