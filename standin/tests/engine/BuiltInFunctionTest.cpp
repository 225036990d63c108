#include "EngineFixture.h"
#include "common/ValueText.h"

namespace standin::testing {
namespace {

// What one value reads as: NULL apart from empty text.
std::string shown(const Value& value) {
    return std::holds_alternative<Null>(value) ? "NULL" : valueText(value);
}

struct ValueCase {
    const char* expression;
    const char* expected;
};

class BuiltInFunctionTest : public EngineFixture {
protected:
    // Each expression selected alone (from the rows of `from`) shows as expected.
    void expectValues(const std::vector<ValueCase>& cases, const std::string& from = "") {
        for (const auto& c : cases) {
            std::vector<Row> result = rows("select " + std::string(c.expression) + from);
            ASSERT_EQ(result.size(), 1u) << c.expression;
            EXPECT_EQ(shown(result[0][0]), c.expected) << c.expression;
        }
    }
};

TEST_F(BuiltInFunctionTest, TextFunctionsCountCharactersAndIgnoreCase) {
    rows("create table words (w nvarchar(20), nothing nvarchar(5))");
    rows("insert into words values (N'数据库管理工具', NULL)");
    expectValues(
        {
            {"left('abcdef', 2)", "ab"},
            {"right('abcdef', 10)", "abcdef"},
            {"left(w, 3)", "数据库"},
            {"right(w, 2)", "工具"},
            {"left(nothing, 2)", "NULL"},
            {"substring(w, 2, 2)", "据库"},
            {"substring('abcdef', 0, 3)", "ab"},
            {"substring('abc', 3, 100)", "c"},
            {"substring('abc', 5, 1)", ""},
            {"replace('Hello World', 'WORLD', 'There')", "Hello There"},
            {"replace(w, N'管理', N'')", "数据库工具"},
            {"replace('abc', '', 'x')", "abc"},
            {"replace('abc', nothing, 'x')", "NULL"},
            {"charindex('B', 'abcabc')", "2"},
            {"charindex('b', 'abcabc', 3)", "5"},
            {"charindex('b', 'abcabc', -4)", "2"},
            {"charindex(N'工具', w)", "6"},
            {"charindex('z', 'abc')", "0"},
            {"charindex(nothing, 'abc')", "NULL"},
            {"patindex('%[0-9]%', 'ab12')", "3"},
            {"patindex('B%', 'abc')", "0"},
            {"stuff('abcdef', 2, 3, 'XY')", "aXYef"},
            {"stuff('abc', 5, 1, 'x')", "NULL"},
            {"stuff('abc', 1, 1, NULL)", "bc"},
            {"replicate('ab', 3)", "ababab"},
            {"replicate('ab', -1)", "NULL"},
            {"'[' + space(3) + ']'", "[   ]"},
            {"reverse(w)", "具工理管库据数"},
            {"concat('a', NULL, 1, 2.50)", "a12.50"},
            {"concat(nothing, nothing)", ""},
            {"trim('  x  ') + '|'", "x|"},
            {"char(65) + nchar(20013)", "A中"},
            {"char(256)", "NULL"},
            {"ascii('A')", "65"},
            {"unicode(w)", "25968"},
            {"ascii('')", "NULL"},
        },
        " from words");
}

// Text that becomes char or varchar keeps what code page 1252 holds, one byte a character,
// wherever it takes the type; what is stored, measured and compared agrees.
TEST_F(BuiltInFunctionTest, VarcharHoldsOnlyTheServerCodePage) {
    rows("create table latin (v varchar(6), c char(3), n nvarchar(6))");
    rows("insert into latin values (N'é中€😀', N'中', N'é中')");
    rows("declare @v varchar(6) = N'ñ中'; update latin set n = @v");
    expectValues(
        {
            {"v", "é?€??"},
            {"c", "?  "},
            {"n", "ñ?"},
            {"len(v)", "5"},
            {"datalength(v)", "5"},
            {"(select count(*) from latin where v = 'é?€?\?')", "1"},
            {"(select count(*) from latin where v = N'é中€😀')", "0"},
            {"'中' + N'中'", "?中"},
            {"len('中文')", "2"},
            {"cast(N'Zoë中' as varchar(3))", "Zoë"},
            {"convert(varchar(10), N'中文')", "??"},
            {"cast(v as nvarchar(6))", "é?€??"},
            {"char(128) + char(233)", "€é"},
            {"ascii(N'€')", "128"},
            {"ascii(N'中')", "63"},
        },
        " from latin");
}

TEST_F(BuiltInFunctionTest, RoundingKeepsExactDecimalsAndTheirType) {
    rows("create table amounts (d decimal(38, 10), m money, f float, i int)");
    rows("insert into amounts values (1234567890123456789012345678.5555555555, "
         "922337203685477.5807, 2.5, 155)");
    expectValues(
        {
            {"round(d, 4)", "1234567890123456789012345678.5556000000"},
            {"round(d, 0)", "1234567890123456789012345679.0000000000"},
            {"round(d, 4, 1)", "1234567890123456789012345678.5555000000"},
            {"round(d, -3)", "1234567890123456789012346000.0000000000"},
            {"round(-d, 2)", "-1234567890123456789012345678.5600000000"},
            {"round(m, 2)", "922337203685477.5800"},
            {"round(f, 0)", "3"},
            {"round(-f, 0)", "-3"},
            {"round(i, -1)", "160"},
            {"round(i, -1, 1)", "150"},
            {"floor(-d)", "-1234567890123456789012345679"},
            {"ceiling(d)", "1234567890123456789012345679"},
            {"floor(f)", "2"},
            {"ceiling(-2.5)", "-2"},
            {"sign(-d)", "-1.0000000000"},
            {"sign(i)", "1"},
            {"abs(-d)", "1234567890123456789012345678.5555555555"},
            {"power(2, 10)", "1024"},
            {"power(i, 0.5)", "12"},
            {"sqrt(f * 10)", "5"},
            {"square(i)", "24025"},
            {"round(pi(), 4)", "3.1416"},
            {"round(NULL, 1)", "NULL"},
            {"round(748.58, -1)", "750.00"},
            {"round(748.58, -4)", "0.00"},
            {"round(123.9995, 3)", "124.0000"},
        },
        " from amounts");
    CollectingSink typed =
        run("select round(d, 2), floor(d), ceiling(m), round(i, -1) from amounts");
    const auto& columns = typed.results.at(0).columns;
    EXPECT_EQ(columns[0].type.id, TypeId::Decimal);
    EXPECT_EQ(columns[0].type.scale, 10);
    EXPECT_EQ(columns[1].type.precision, 38);
    EXPECT_EQ(columns[1].type.scale, 0);
    EXPECT_EQ(columns[2].type.id, TypeId::Money);
    EXPECT_EQ(columns[3].type.id, TypeId::Int);
}

TEST_F(BuiltInFunctionTest, DatesCountBoundariesAndAddByCalendar) {
    expectValues({
        {"datediff(year, '2024-12-31', '2025-01-01')", "1"},
        {"datediff(yy, '2024-01-01', '2024-12-31')", "0"},
        {"datediff(month, '2024-01-31', '2024-02-01')", "1"},
        {"datediff(qq, '2024-03-31', '2024-04-01')", "1"},
        {"datediff(day, '2024-03-01 23:59', '2024-03-02 00:01')", "1"},
        {"datediff(wk, '2024-06-08', '2024-06-09')", "1"}, // Saturday to Sunday
        {"datediff(hh, '2024-01-01 10:59', '2024-01-01 11:00')", "1"},
        {"datediff(mi, '2024-01-02', '2024-01-01')", "-1440"},
        {"datediff(ms, '2024-01-01 00:00:00.000', '2024-01-01 00:00:01.000')", "1000"},
        {"dateadd(month, 1, '2024-01-31')", "2024-02-29 00:00:00.000"},
        {"dateadd(yy, 1, '2024-02-29')", "2025-02-28 00:00:00.000"},
        {"dateadd(d, -1, '2024-03-01')", "2024-02-29 00:00:00.000"},
        {"dateadd(mi, 90, '2024-01-01 23:00')", "2024-01-02 00:30:00.000"},
        {"dateadd(q, 1, '2024-11-30')", "2025-02-28 00:00:00.000"},
        {"dateadd(ms, 2, '2024-01-01')", "2024-01-01 00:00:00.003"},
        {"dateadd(day, 1.9, '2024-01-01')", "2024-01-02 00:00:00.000"},
        {"year('2024-07-15') * 10000 + month('2024-07-15') * 100 + day('2024-07-15')", "20240715"},
        {"datepart(dw, '2024-06-09')", "1"}, // a Sunday
        {"datepart(dy, '2024-12-31')", "366"},
        {"datepart(wk, '2024-01-07')", "2"},
        {"datepart(quarter, '2024-08-01')", "3"},
        {"datepart(ss, '2024-01-01 10:20:30')", "30"},
        {"datename(month, '2024-02-01') + ' ' + datename(weekday, '2024-02-01')",
         "February Thursday"},
        {"datename(year, '2024-02-01')", "2024"},
        {"eomonth('2024-02-10')", "2024-02-29"},
        {"eomonth('2024-01-31', 1)", "2024-02-29"},
        {"datediff(day, NULL, '2024-01-01')", "NULL"},
        // Before 1970 day and week counts must still floor, not cut towards zero.
        {"datediff(day, '1969-12-31 23:59', '1970-01-01')", "1"},
        {"datediff(wk, '1900-01-06', '1900-01-07')", "1"},
        {"datepart(dw, '1900-01-01')", "2"},
        {"datediff(hh, '1899-12-31 23:30', '1900-01-01 00:10')", "1"},
        {"dateadd(day, 1, '1753-01-01')", "1753-01-02 00:00:00.000"},
        {"datediff(minute, getdate(), dateadd(hour, 1, getdate()))", "60"},
        {"abs(datediff(hour, getdate(), getutcdate())) < 24", "1"},
    });
}

// Each date and time type keeps its type through the date functions, compares by value at the
// finer scale of two (datetimeoffsets by their UTC moments) and converts as SQL Server does.
TEST_F(BuiltInFunctionTest, DateTypesKeepTheirTypeThroughFunctionsAndComparisons) {
    expectValues({
        {"dateadd(day, 1, cast('2011-12-31' as date))", "2012-01-01"},
        {"dateadd(ms, 1, cast('2011-12-31 10:00:00.1234567' as datetime2))",
         "2011-12-31 10:00:00.1244567"},
        {"dateadd(mcs, 5, cast('10:00:00.1234567' as time))", "10:00:00.1234617"},
        {"dateadd(hour, 15, cast('23:00' as time(0)))", "14:00:00"},
        {"dateadd(hour, 2, cast('2011-12-31 23:00 +05:00' as datetimeoffset(0)))",
         "2012-01-01 01:00:00 +05:00"},
        {"dateadd(minute, 1, cast('2011-12-31 23:59' as smalldatetime))",
         "2012-01-01 00:00:00.000"},
        {"datepart(ns, cast('10:00:00.1234567' as time))", "123456700"},
        {"datepart(hour, cast('2011-01-01 10:00 +05:00' as datetimeoffset))", "10"},
        {"datediff(hour, cast('2011-01-01 10:00 +05:00' as datetimeoffset), "
         "cast('2011-01-01 10:00 +00:00' as datetimeoffset))",
         "5"},
        {"datediff(mcs, cast('2011-01-01' as datetime2), "
         "cast('2011-01-01 00:00:00.000123' as datetime2))",
         "123"},
        {"datename(weekday, cast('2011-12-04' as date))", "Sunday"},
        {"eomonth(cast('2011-02-03 10:00' as datetime2))", "2011-02-28"},
        {"case when cast('10:00:00.5' as time(1)) = cast('10:00:00.500' as time(3)) "
         "then 1 else 0 end",
         "1"},
        {"case when cast('2011-01-01 10:00 +01:00' as datetimeoffset) < "
         "cast('2011-01-01 09:30 +00:00' as datetimeoffset) then 1 else 0 end",
         "1"},
        {"case when cast('2011-01-02' as date) > cast('2011-01-01 23:59:59.997' as datetime) "
         "then 1 else 0 end",
         "1"},
        {"case when cast('2011-01-01 10:00:00.0000001' as datetime2) > "
         "cast('2011-01-01 10:00' as smalldatetime) then 1 else 0 end",
         "1"},
        {"case when cast('2011-01-01' as date) = '2011-1-1' then 1 else 0 end", "1"},
        {"cast(cast('2011-12-04 10:04:23.1234567 +05:30' as datetimeoffset) as datetime)",
         "2011-12-04 10:04:23.123"},
        {"cast(cast('2011-12-04 10:04:23.1234567 +05:30' as datetimeoffset) as datetime2(2))",
         "2011-12-04 10:04:23.12"},
        {"convert(varchar(30), cast('2011-12-04 10:04:23.1234567' as datetime2(4)))",
         "2011-12-04 10:04:23.1235"},
        {"cast(cast('2011-12-04 10:04:23.5' as datetime) as datetime2(1))",
         "2011-12-04 10:04:23.5"},
        {"datalength(cast('10:00' as time(2)))", "3"},
    });
}

TEST_F(BuiltInFunctionTest, DateTypesSortByValueAcrossScalesAndTypes) {
    rows("create table moments (id int, m datetime2(3), o datetimeoffset(0))");
    rows("insert into moments values (1, '2011-01-01 10:00:00.5', '2011-01-01 10:00 +02:00'), "
         "(2, '2011-01-01 10:00:00.25', '2011-01-01 09:30 +00:00'), "
         "(3, '2011-01-01 9:59', '2011-01-01 11:00 +05:00')");
    std::vector<Row> byTime = rows("select id from moments order by m");
    EXPECT_EQ(byTime, (std::vector<Row>{{std::int64_t{3}}, {std::int64_t{2}}, {std::int64_t{1}}}));
    std::vector<Row> mixed = rows("select d from (select cast('2011-01-02' as date) as d union all "
                                  "select cast('2011-01-01 12:00' as datetime)) x order by d");
    EXPECT_EQ(mixed, (std::vector<Row>{{std::string("2011-01-01 12:00:00.000")},
                                       {std::string("2011-01-02 00:00:00.000")}}));
    std::vector<Row> byMoment = rows("select id from moments order by o");
    EXPECT_EQ(byMoment,
              (std::vector<Row>{{std::int64_t{3}}, {std::int64_t{1}}, {std::int64_t{2}}}));
    std::vector<Row> later =
        rows("select id from moments where o > cast('2011-01-01 07:00 +00:00' as datetimeoffset) "
             "order by id");
    EXPECT_EQ(later, (std::vector<Row>{{std::int64_t{1}}, {std::int64_t{2}}}));
}

TEST_F(BuiltInFunctionTest, LogicFunctionsChooseAsCaseDoes) {
    expectValues({
        {"nullif(1, 1)", "NULL"},
        {"nullif('a', 'A')", "NULL"},
        {"nullif(2, 1)", "2"},
        {"iif(1 < 2, 'yes', 'no')", "yes"},
        {"iif(NULL = 1, 'yes', 'no')", "no"},
        {"choose(2, 'a', 'b', 'c')", "b"},
        {"choose(4, 'a', 'b', 'c')", "NULL"},
        {"isnumeric('12.5')", "1"},
        {"isnumeric('1e5')", "1"},
        {"isnumeric('abc')", "0"},
        {"isnumeric(NULL)", "0"},
    });
}

TEST_F(BuiltInFunctionTest, SystemFunctionsNameObjectsAndTheClient) {
    rows("create table present (id int)");
    std::vector<Row> ids = rows("select object_id('present'), object_id('dbo.PRESENT'), "
                                "object_id('master.dbo.present'), object_id('[present]', 'U'), "
                                "object_name(object_id('present'))");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(shown(ids[0][0]), "NULL");
    EXPECT_EQ(ids[0][1], ids[0][0]);
    EXPECT_EQ(ids[0][2], ids[0][0]);
    EXPECT_EQ(ids[0][3], ids[0][0]);
    EXPECT_EQ(shown(ids[0][4]), "present");
    EXPECT_EQ(rows("select object_id from sys.objects where name = 'present'"),
              (std::vector<Row>{{ids[0][0]}}));
    expectValues({
        {"object_id('absent')", "NULL"},
        {"object_id('other.dbo.present')", "NULL"},
        {"object_id('present', 'V')", "NULL"},
        {"user_name()", "dbo"},
        {"host_name()", "host"},
        {"app_name()", "app"},
        {"len(cast(newid() as nvarchar(36)))", "36"},
    });
    EXPECT_EQ(rows("if object_id('absent') is not null select 1 else select 0"),
              (std::vector<Row>{{integer(0)}}));
    EXPECT_NE(rows("select newid()")[0][0], rows("select newid()")[0][0]);
}

// Reports group by a function of a column: the column is then grouped inside it only.
TEST_F(BuiltInFunctionTest, GroupingByAFunctionCoversItsColumn) {
    rows("create table sales (sold datetime, region nvarchar(10), amount int)");
    rows("insert into sales values ('2023-05-01', N'north', 1), ('2024-02-01', N'North', 2), "
         "('2024-07-01', N'south', 4)");
    EXPECT_EQ(rows("select year(sold), sum(amount) from sales group by year(sold) order by 1"),
              (std::vector<Row>{{integer(2023), integer(1)}, {integer(2024), integer(6)}}));
    EXPECT_EQ(rows("select upper(left(s.region, 1)) + 'x', count(*) from sales s "
                   "group by left(region, 1) order by 1"),
              (std::vector<Row>{{text("Nx"), integer(2)}, {text("Sx"), integer(1)}}));
    EXPECT_EQ(errors("select month(sold), count(*) from sales group by year(sold)"),
              std::vector<int>{8120});
}

TEST_F(BuiltInFunctionTest, ResultTypesFollowTheArguments) {
    rows("create table typed (n nvarchar(20), v varchar(10), d decimal(9, 3))");
    struct Case {
        const char* expression;
        TypeId type;
        int lengthOrScale;
    } cases[] = {
        {"left(n, 1)", TypeId::NVarChar, 20},
        {"reverse(v)", TypeId::VarChar, 10},
        {"replace(v, 'a', n)", TypeId::NVarChar, 4000},
        {"replicate(v, 2)", TypeId::VarChar, 8000},
        {"concat(v, n)", TypeId::NVarChar, 30},
        {"char(65)", TypeId::Char, 1},
        {"nchar(65)", TypeId::NChar, 1},
        {"charindex(v, n)", TypeId::Int, 0},
        {"round(d, 1)", TypeId::Decimal, 3},
        {"ceiling(d)", TypeId::Decimal, 0},
        {"power(2, 3)", TypeId::Int, 0},
        {"power(d, 2)", TypeId::Decimal, 3},
        {"sqrt(4)", TypeId::Float, 0},
        {"datename(month, getdate())", TypeId::NVarChar, 30},
        {"dateadd(day, 1, '2024-01-01')", TypeId::DateTime, 0},
        {"datediff(day, v, v)", TypeId::Int, 0},
        {"iif(1 = 1, 1, 2.5)", TypeId::Decimal, 1},
        {"newid()", TypeId::UniqueIdentifier, 0},
    };
    for (const auto& c : cases) {
        CollectingSink sink = run("select " + std::string(c.expression) + " from typed");
        ASSERT_FALSE(sink.results.empty()) << c.expression;
        const SqlType& type = sink.results.front().columns.at(0).type;
        EXPECT_EQ(type.id, c.type) << c.expression;
        EXPECT_EQ(isCharacter(type.id) ? type.length : type.scale, c.lengthOrScale) << c.expression;
    }
}

TEST_F(BuiltInFunctionTest, ErrorsCarrySqlServerNumbers) {
    struct Case {
        const char* batch;
        int error;
    } cases[] = {
        {"select left('abc')", 174},
        {"select round(1.5)", 189},
        {"select count(1, 2)", 174},
        {"select concat('a')", 189},
        {"select no_such_function(1)", 195},
        {"select dateadd(fortnight, 1, getdate())", 155},
        {"select datediff('day', getdate(), getdate())", 1023},
        {"select dateadd(year, 9000, '2024-01-01')", 517},
        {"select dateadd(day, -1, '1753-01-01')", 517},
        {"select dateadd(day, 3000000000, '2024-01-01')", 8115},
        {"select dateadd(day, -1, '1753-01-01')", 517},
        {"select dateadd(day, 3000000000, '2024-01-01')", 8115},
        {"select datediff(ms, '1900-01-01', '2024-01-01')", 535},
        {"select round('1.5', 0)", 8116},
        {"select substring(12345, 1, 2)", 8116},
        {"select year(1.5)", 8116},
        {"select left('abc', -1)", 536},
        {"select substring('abc', 1, -1)", 536},
        {"select nullif(NULL, 1)", 4151},
        {"select sqrt(-1)", 3623},
        {"select round(999.9, 0)", 8115},
        {"select round(748.58, -3)", 8115}, // 1000.00 is past decimal(5, 2)
        {"select 1 / 0", 8134},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errors(c.batch), std::vector<int>{c.error}) << c.batch;
    struct Text {
        const char* batch;
        const char* message;
    } texts[] = {
        {"select left('abc')", "The left function requires 2 argument(s)."},
        {"select round(1.5)", "The round function requires 2 to 3 arguments."},
        {"select dateadd(fortnight, 1, getdate())",
         "'fortnight' is not a recognized datepart option."},
        {"select substring(12345, 1, 2)",
         "Argument data type int is invalid for argument 1 of substring function."},
    };
    for (const auto& t : texts)
        EXPECT_EQ(run(t.batch).messages.at(0).text, t.message) << t.batch;
}

} // namespace
} // namespace standin::testing
