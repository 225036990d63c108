#include "EngineFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace standin::testing {
namespace {

using EngineTest = EngineFixture;
using namespace std::chrono_literals;

TEST_F(EngineTest, SelectOfConstantsReportsTypesAndValues) {
    CollectingSink sink =
        run("select 1, N'中文' as t, 2.50, @@SPID, DB_NAME(), @@TRANCOUNT, @@MAX_PRECISION");
    ASSERT_EQ(sink.results.size(), 1u);
    const auto& result = sink.results[0];
    const TypeId types[] = {TypeId::Int,      TypeId::NVarChar, TypeId::Decimal, TypeId::SmallInt,
                            TypeId::NVarChar, TypeId::Int,      TypeId::TinyInt};
    ASSERT_EQ(result.columns.size(), std::size(types));
    for (size_t i = 0; i < std::size(types); ++i)
        EXPECT_EQ(result.columns[i].type.id, types[i]) << i;
    EXPECT_EQ(result.columns[1].name, "t");
    EXPECT_EQ(result.rows,
              (std::vector<Row>{{integer(1), text("中文"), text("2.50"), integer(session->spid()),
                                 text("master"), integer(0), integer(38)}}));
    ASSERT_EQ(sink.dones.size(), 1u);
    EXPECT_EQ(sink.dones[0].rowCount, 1u);
    EXPECT_EQ(sink.dones[0].command, CurrentCommand::Select);
}

TEST_F(EngineTest, UseChangesDatabaseWithEnvChangeAndInfo) {
    CollectingSink sink = run("use [MSDB]");
    ASSERT_EQ(sink.databaseChanges.size(), 1u);
    EXPECT_EQ(sink.databaseChanges[0], std::make_pair(std::string("msdb"), std::string("master")));
    EXPECT_EQ(sink.messageNumbers(), std::vector<int>{5701});
    EXPECT_EQ(sink.messages[0].text, "Changed database context to 'msdb'.");
    ASSERT_EQ(sink.dones.size(), 1u);
    EXPECT_FALSE(sink.dones[0].rowCount.has_value());
    EXPECT_EQ(session->currentDatabase(), "msdb");
    EXPECT_EQ(errors("use nosuch"), std::vector<int>{911});
    EXPECT_EQ(session->currentDatabase(), "msdb");
    session->reset(false);
    EXPECT_EQ(session->currentDatabase(), "master");
}

TEST_F(EngineTest, EveryTypeRoundTripsWithItsSqlServerForm) {
    rows("create database types_db");
    rows(
        "use types_db; create table t (i int, s smallint, ti tinyint, b bigint, f bit, "
        "d decimal(10,2), n numeric(5), m money, fl float, dt datetime, c char(4), vc varchar(10), "
        "nc nchar(3), nv nvarchar(20) not null)");
    CollectingSink insert =
        run("insert into t values (-5, 300, 255, 9000000000, 1, 1234.567, 12345, 12.5, 0.25, "
            "'2024-02-29 23:59:59.998', 'ab', 'x''y', N'中', N'中文ÄÖ'), "
            "(null, null, null, null, null, null, null, null, null, '20240102', null, null, null, "
            "N'')");
    EXPECT_TRUE(insert.errorNumbers().empty());
    ASSERT_EQ(insert.dones.size(), 1u);
    EXPECT_EQ(insert.dones[0].rowCount, 2u);
    EXPECT_EQ(insert.dones[0].command, CurrentCommand::Insert);

    CollectingSink sink = run("select * from t order by i desc");
    ASSERT_EQ(sink.results.size(), 1u);
    const auto& columns = sink.results[0].columns;
    ASSERT_EQ(columns.size(), 14u);
    EXPECT_EQ(columns[5].type.precision, 10);
    EXPECT_EQ(columns[5].type.scale, 2);
    EXPECT_EQ(columns[12].type.id, TypeId::NChar);
    EXPECT_EQ(columns[12].type.length, 3);
    EXPECT_FALSE(columns[13].nullable);
    EXPECT_TRUE(columns[0].nullable);
    EXPECT_EQ(sink.results[0].rows[0],
              (Row{integer(-5), integer(300), integer(255), integer(9000000000), integer(1),
                   text("1234.57"), text("12345"), text("12.5000"), Value(0.25),
                   text("2024-02-29 23:59:59.997"), text("ab  "), text("x'y"), text("中  "),
                   text("中文ÄÖ")}));
    const Row& nulls = sink.results[0].rows[1];
    EXPECT_EQ(nulls[9], text("2024-01-02 00:00:00.000"));
    EXPECT_EQ(nulls[0], Value(Null{}));
    EXPECT_EQ(nulls[13], text(""));
}

TEST_F(EngineTest, NamesAndTextCompareWithoutRegardToCase) {
    rows("create database Case_DB");
    rows("use CASE_db; create table Items (Name nvarchar(20), code char(5))");
    rows("insert into ITEMS (NAME, CODE) values (N'Äpfel', 'ab'), (N'Штаб', 'CD'), (N'pear', 'x')");
    EXPECT_EQ(rows("select name from items where name = N'äPFEL'"),
              (std::vector<Row>{{text("Äpfel")}}));
    EXPECT_EQ(rows("select name from items where name = N'штаб'"),
              (std::vector<Row>{{text("Штаб")}}));
    EXPECT_EQ(rows("select code from items where code = 'AB'"),
              (std::vector<Row>{{text("ab   ")}}));
    EXPECT_EQ(rows("select name from items where code in ('cd', 'X') order by name"),
              (std::vector<Row>{{text("pear")}, {text("Штаб")}}));
    EXPECT_EQ(rows("select count(*) from items where name like N'Ä%' or name like '_EA[a-z]'"),
              (std::vector<Row>{{integer(2)}}));
    EXPECT_EQ(rows("select name from case_db.DBO.items where name = 'PEAR  '"),
              (std::vector<Row>{{text("pear")}}));
    EXPECT_EQ(rows("select DB_NAME()"), (std::vector<Row>{{text("Case_DB")}}));
    EXPECT_EQ(rows("select upper(name), lower(name) from items where code = 'ab'"),
              (std::vector<Row>{{text("ÄPFEL"), text("äpfel")}}));
    EXPECT_EQ(rows("select upper(N'штаб ąę ωσ ｘ中')"),
              (std::vector<Row>{{text("ШТАБ ĄĘ ΩΣ Ｘ中")}}));
}

// National text is measured in UTF-16 code units: a character outside the basic plane
// takes two of a column's places, as it does on the wire.
TEST_F(EngineTest, TextOutsideTheBasicPlaneTakesTwoPlaces) {
    const std::string wide = "\xF0\xA0\x80\x80"; // U+20000
    CollectingSink literal = run("select N'xxxxxxxxxx" + wide + "'");
    ASSERT_EQ(literal.results.size(), 1u);
    EXPECT_EQ(literal.results[0].columns[0].type.length, 12);

    rows("create database wide_db");
    rows("use wide_db; create table t (two nvarchar(2), one nvarchar(1), fixed nchar(3))");
    EXPECT_EQ(errors("insert into t values (N'" + wide + "', null, N'" + wide + "')"),
              std::vector<int>{});
    EXPECT_EQ(rows("select two, fixed, len(two), len(fixed) from t"),
              (std::vector<Row>{{Value(wide), Value(wide + " "), integer(2), integer(2)}}));
    EXPECT_EQ(errors("insert into t (two) values (N'x" + wide + "')"), std::vector<int>{8152});
    EXPECT_EQ(errors("insert into t (one) values (N'" + wide + "')"), std::vector<int>{8152});
    EXPECT_EQ(errors("insert into t (two) values (N'" + wide + "  ')"), std::vector<int>{});
}

// Compiled statements are kept per text: a repeated text must still see a table made anew
// and must run again after it failed.
TEST_F(EngineTest, RepeatedStatementsSeeNewTablesAndRecoverFromErrors) {
    rows("create database repeat_db");
    rows("use repeat_db; create table t (a int); insert into t values (0)");
    EXPECT_EQ(rows("select * from t"), (std::vector<Row>{{integer(0)}}));
    EXPECT_EQ(errors("select 1 / a from t"), std::vector<int>{8134});
    rows("update t set a = 1");
    EXPECT_EQ(rows("select 1 / a from t"), (std::vector<Row>{{integer(1)}}));
    rows("drop table t; create table t (a nvarchar(5)); insert into t values (N'x')");
    EXPECT_EQ(rows("select * from t"), (std::vector<Row>{{text("x")}}));
}

TEST_F(EngineTest, ChangesCountRowsAndWorkWithSubqueries) {
    rows("create database dml_db");
    rows("use dml_db; create table t (id int primary key, qty int, tag varchar(5))");
    rows("insert into t values (1, 10, 'a'), (2, 20, 'b'), (3, 30, 'b')");
    CollectingSink update = run("update t set qty = qty + 1 where tag = 'B'");
    ASSERT_EQ(update.dones.size(), 1u);
    EXPECT_EQ(update.dones[0].rowCount, 2u);
    EXPECT_EQ(update.dones[0].command, CurrentCommand::Update);
    EXPECT_EQ(rows("select @@ROWCOUNT"), (std::vector<Row>{{integer(2)}}));
    CollectingSink remove = run("delete from t where id in (select id from t where qty > 25)");
    EXPECT_EQ(remove.dones.at(0).rowCount, 1u);
    EXPECT_EQ(rows("select id, qty from t order by qty desc"),
              (std::vector<Row>{{integer(2), integer(21)}, {integer(1), integer(10)}}));
    EXPECT_EQ(rows("select sum(qty), min(tag), max(id), count(tag) from t"),
              (std::vector<Row>{{integer(31), text("a"), integer(2), integer(2)}}));
    EXPECT_EQ(run("update t set qty = 0 where id = 99").dones.at(0).rowCount, 0u);
    EXPECT_EQ(rows("select tag, count(*), sum(qty) from t group by tag order by tag"),
              (std::vector<Row>{{text("a"), integer(1), integer(10)},
                                {text("b"), integer(1), integer(21)}}));
}

TEST_F(EngineTest, InsertOfManyRowsIsOneStatement) {
    rows("create database bulk_db");
    rows("use bulk_db; create table t (id int primary key)");
    std::string insert = "insert into t values (0)";
    for (int i = 1; i < 1200; ++i)
        insert += ", (" + std::to_string(i) + ")";
    EXPECT_EQ(run(insert).dones.at(0).rowCount, 1200u);
    // A duplicate in the last group undoes the groups before it too.
    std::string failing = "insert into t values (5000)";
    for (int i = 1; i < 700; ++i)
        failing += ", (" + std::to_string(5000 + i) + ")";
    failing += ", (0)";
    EXPECT_EQ(errors(failing), std::vector<int>{2627});
    EXPECT_EQ(rows("select count(*) from t"), (std::vector<Row>{{integer(1200)}}));
}

struct ErrorCase {
    const char* batch;
    std::vector<int> messages; // every message number, in order
    bool laterStatementRuns;   // "select 1" appended after the failing statement runs
};

TEST_F(EngineTest, ErrorsCarrySqlServerNumbersAndEndTheStatementOrTheBatch) {
    rows("create database err_db");
    rows("use err_db; create table t (id int primary key, name varchar(3) not null, d datetime, "
         "n decimal(4,1))");
    rows("insert into t values (1, 'a', null, null)");
    rows("create table big (b bigint); insert into big values (9000000000000000000), "
         "(9000000000000000000)");
    const ErrorCase cases[] = {
        {"select * from nosuch", {208}, false},
        {"select nosuch from t", {207}, false},
        {"select x.id from t", {4104}, false},
        {"use nosuch", {911}, true},
        {"create database err_db", {1801}, true},
        {"drop database nosuch", {3701}, true},
        {"drop database master", {3708}, true},
        {"create table t (a int)", {2714}, true},
        {"create table u (a int, A int)", {2705}, true},
        {"create table u (a widget)", {2715}, true},
        {"create table u (a int primary key, b int primary key)", {8110, 1750}, true},
        {"create table u (a int null, b int, primary key (a, b))", {8111, 1750}, true},
        {"drop table nosuch", {3701}, true},
        {"exec sp_nosuch", {2812}, true},
        {"insert into t values (1, 'b', null, null)", {2627, 3621}, true},
        {"insert into t values (2, null, null, null)", {515, 3621}, true},
        {"insert into t values (2, 'toolong', null, null)", {8152, 3621}, true},
        {"insert into t values ('x', 'a', null, null)", {245}, false},
        {"insert into t values (2, 'a', 'not a date', null)", {241}, false},
        {"insert into t values (2, 'a', null, 'abc')", {8114}, false},
        {"insert into t values (2, 'a', null, 12345)", {8115, 3621}, true},
        {"insert into t values (2, 'a')", {109}, false},
        {"insert into t (id) values (2, 'a')", {110}, false},
        {"insert into t values (id, 'a', null, null)", {128}, false},
        {"select * from t where id = 'abc'", {245}, false},
        {"select 1/0", {8134}, true},
        {"select name, count(*) from t", {8120}, false},
        {"select *, count(*) from t", {8120}, false},
        {"select name, count(*) from t group by id", {8120}, false},
        {"select sum(b) from big", {8115}, true},
        {"select b + b from big", {8115}, true},
        {"select id + 2147483647 from t", {8115}, true},
        {"select 46341 * 46341", {8115}, true},
        {"select (select b from big)", {512}, true},
        {"select id from t where id = (select b from big)", {512}, true},
        {"insert into t (id, name, ID) values (2, 'a', 3)", {264}, false},
        {"select * from t order by 99", {108}, false},
        {"select id from t order by 0", {108}, false},
        {"select count(*) from t group by 2", {164}, false},
        {"select nosuchfunction(1)", {195}, false},
        {"select @x", {137}, false},
        {"select *", {263}, false},
        {"select id from t where id in (select id, name from t)", {116}, false},
        {"commit", {3902}, true},
        {"rollback", {3903}, true},
        {"waitfor delay 'soon'", {148}, false},
        {"kill 1", {6107}, true},
        {"kill 999", {6106}, true},
        {"update sysfiles set size = 0", {259}, true},
        {"select cast('2080-01-01' as smalldatetime)", {242}, false},
        {"select dateadd(year, 1, cast('9999-06-01' as date))", {517}, true},
        {"select dateadd(day, -1, cast('1753-01-01' as datetime))", {517}, true},
        {"declare @t time(8)", {1002}, false},
        {"select cast(1 as date)", {529}, false},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.batch);
        CollectingSink sink = run(std::string(c.batch) + "\nselect 1");
        EXPECT_EQ(sink.messageNumbers(), c.messages);
        ASSERT_FALSE(sink.messages.empty());
        EXPECT_EQ(sink.messages[0].line, 1);
        EXPECT_TRUE(sink.dones.at(0).error);
        bool ran =
            !sink.results.empty() && sink.results.back().rows == std::vector<Row>{{integer(1)}};
        EXPECT_EQ(ran, c.laterStatementRuns);
    }
    CollectingSink own = run("kill " + std::to_string(session->spid()));
    EXPECT_EQ(own.errorNumbers(), std::vector<int>{6104});
    EXPECT_EQ(own.messages[0].text, "Cannot use KILL to kill your own process.");
    EXPECT_EQ(run("select * from nosuch").messages.at(0).text, "Invalid object name 'nosuch'.");
    EXPECT_EQ(run("select 1\n\nselect * from nosuch").messages.at(0).line, 3);
}

TEST_F(EngineTest, VariablesAndParametersHoldTheirTypes) {
    rows("create database var_db");
    rows("use var_db; create table t (id int, name nvarchar(20))");
    rows("insert into t values (1, N'商品 1'), (2, N'商品 2')");
    EXPECT_EQ(rows("declare @a int = 40, @b nvarchar(10); set @b = N'商品 ' + '2'; "
                   "select @a + 2, @b, (select id from t where name = @b)"),
              (std::vector<Row>{{integer(42), text("商品 2"), integer(2)}}));
    EXPECT_EQ(rows("declare @unset int; select @unset"), (std::vector<Row>{{Null{}}}));
    EXPECT_EQ(rows("declare @d decimal(5,1) = 2.25; select @d"), (std::vector<Row>{{text("2.3")}}));
    // SELECT @v = ... sends no rows: each row's values go to the variables, the last stay;
    // without a row the variables keep what they held.
    CollectingSink assigned = run("use var_db; declare @id bigint = 7, @name nvarchar(3); "
                                  "select @id = id, @name = name from t order by id; "
                                  "select @id, @name; "
                                  "select @id = id from t where id > 5; select @id");
    EXPECT_TRUE(assigned.errorNumbers().empty());
    ASSERT_EQ(assigned.results.size(), 2u);
    EXPECT_EQ(assigned.results[0].rows, (std::vector<Row>{{integer(2), text("商品 ")}}));
    EXPECT_EQ(assigned.results[1].rows, (std::vector<Row>{{integer(2)}}));
    struct Case {
        const char* batch;
        std::vector<int> errors;
    } cases[] = {
        {"declare @a int; declare @A int", {134}},
        {"set @never = 1", {137}},
        {"select @never", {137}},
        {"declare @i int = 'abc'", {245}},
        {"declare @i tinyint = 300", {8115}},
        {"declare @i int; select @i = 1, 2", {141}},
        {"select @never = 1", {137}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errors(c.batch), c.errors) << c.batch;

    // Parameters sent beside a batch are its variables from the start, in their own types.
    BatchParameters parameters = {
        {"id", SqlType{TypeId::Int, 0, 0, 0}, integer(2)},
        {"Name", SqlType{TypeId::NVarChar, 20, 0, 0}, text("商品 9")},
        {"price", SqlType{TypeId::Money, 0, 0, 0}, text("12.3456")},
        {"missing", SqlType{TypeId::Int, 0, 0, 0}, Null{}},
    };
    CollectingSink sink;
    engine->execute(*session,
                    "update t set name = @name where id = @ID; "
                    "select name, @price, @missing from t where id = @id",
                    sink, parameters);
    EXPECT_TRUE(sink.errorNumbers().empty());
    ASSERT_EQ(sink.results.size(), 1u);
    EXPECT_EQ(sink.results[0].rows, (std::vector<Row>{{text("商品 9"), text("12.3456"), Null{}}}));
}

TEST_F(EngineTest, ReportsJoinGroupConvertAndCopyRows) {
    rows("create database shop_sql");
    rows("use shop_sql; create table customers (id int, name nvarchar(20), city nvarchar(20)); "
         "create table orders (id int, customer int, total int); "
         "create table notes (orderid int, text nvarchar(20))");
    rows("insert into customers values (1, N'张三', N'北京'), (2, N'Li', N'上海'), "
         "(3, N'Wu', null)");
    rows("insert into orders values (10, 1, 100), (11, 1, 250), (12, 2, 40)");
    rows("insert into notes values (11, N'urgent')");
    EXPECT_EQ(rows("select c.name, o.id, n.text from customers c inner join orders o on "
                   "o.customer = c.id left join notes n on n.orderid = o.id order by o.id"),
              (std::vector<Row>{{text("张三"), integer(10), Null{}},
                                {text("张三"), integer(11), text("urgent")},
                                {text("Li"), integer(12), Null{}}}));
    EXPECT_EQ(rows("select c.name, count(o.id), sum(o.total) from customers c left join orders o "
                   "on o.customer = c.id group by c.name having count(o.id) > 0 order by 3 desc"),
              (std::vector<Row>{{text("张三"), integer(2), integer(350)},
                                {text("Li"), integer(1), integer(40)}}));
    EXPECT_EQ(rows("select case when total >= 100 then 'big' else 'small' end, "
                   "case customer when 1 then N'one' end from orders order by id"),
              (std::vector<Row>{{text("big"), text("one")},
                                {text("big"), text("one")},
                                {text("small"), Null{}}}));
    EXPECT_EQ(rows("select cast(total as varchar(2)), cast(N'urgent' as nvarchar(2)), "
                   "convert(nvarchar, 7), cast('42' as int) + 1, datalength(name), "
                   "datalength(city), datalength(o.id) from orders o "
                   "join customers c on c.id = o.customer where o.id = 10"),
              (std::vector<Row>{{text("*"), text("ur"), text("7"), integer(43), integer(4),
                                 integer(4), integer(4)}}));
    rows("create table big_orders (id int, total int)");
    rows("insert into big_orders (id, total) select id, total * 2 from orders where total > 50");
    EXPECT_EQ(rows("select count(*), sum(total) from big_orders"),
              (std::vector<Row>{{integer(2), integer(700)}}));
    struct Case {
        const char* batch;
        std::vector<int> errors;
    } cases[] = {
        {"select id from customers c join orders o on o.customer = c.id", {209}},
        {"select cast('abc' as int)", {245}},
        {"select cast(1.5e0 as varchar(1))", {8115}},
        {"insert into big_orders select id from orders", {109}},
        {"select x.id from customers c join orders o on o.customer = c.id", {4104}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errors(c.batch), c.errors) << c.batch;
}

TEST_F(EngineTest, IdentityKeysAndUniqueIndexes) {
    rows("create database books_db");
    rows("use books_db; create table customers (id int identity(1, 1) primary key, "
         "name nvarchar(20)); create table orders (id bigint identity(100, 10), customer int, "
         "total money)");
    EXPECT_EQ(rows("select @@identity"), (std::vector<Row>{{Null{}}}));
    EXPECT_EQ(rows("insert into customers (name) values (N'张三'), (N'Li'); "
                   "insert into customers values (N'Wu'); select @@identity, scope_identity()"),
              (std::vector<Row>{{text("3"), text("3")}}));
    rows("insert into orders (customer, total) values (1, 10)");
    rows("insert into orders (customer, total) select id, 5 from customers where id > 1");
    EXPECT_EQ(rows("select id, customer from orders order by id"),
              (std::vector<Row>{{integer(100), integer(1)},
                                {integer(110), integer(2)},
                                {integer(120), integer(3)}}));
    EXPECT_EQ(rows("select scope_identity()"), (std::vector<Row>{{text("120")}}));

    rows("create unique index ix_name on customers (name)");
    struct Case {
        const char* batch;
        std::vector<int> errors;
    } cases[] = {
        {"insert into customers (name) values (N'li')", {2601}},
        {"insert into customers (id, name) values (9, N'x')", {544}},
        {"create index ix_name on customers (id)", {1913}},
        {"create unique index ix_customer on orders (total)", {1505}},
        {"create index ix_none on customers (nosuch)", {1911}},
        {"create table two (a int identity, b int identity)", {2744}},
        {"create table text_key (a varchar(5) identity)", {2749}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errors(c.batch), c.errors) << c.batch;
    // A refused row used no number: the next one continues the sequence.
    EXPECT_EQ(rows("insert into customers (name) values (N'Zhao'); select scope_identity()"),
              (std::vector<Row>{{text("4")}}));
}

// The key that collided is quoted as SQL Server quotes it, whichever way the row came.
// Each search leaves nothing behind, or the next one could not set itself up again.
TEST_F(EngineTest, DuplicateKeyErrorsQuoteTheKey) {
    rows("create database keys_db");
    rows("use keys_db; create table stock (shop int, code nvarchar(8), qty int, "
         "primary key (shop, code)); create unique index ix_qty on stock (qty)");
    rows("insert into stock values (1, N'茶叶', 5), (2, N'b', 7)");
    const std::string pk = "Violation of PRIMARY KEY constraint 'PK__stock'. Cannot insert "
                           "duplicate key in object 'dbo.stock'. The duplicate key value is ";
    struct Case {
        const char* batch;
        std::string text;
    } cases[] = {
        {"insert into stock values (3, N'c', 1), (1, N'茶叶', 9)", pk + "(1, 茶叶)."},
        {"insert into stock select shop, code, qty + 100 from stock where shop = 2",
         pk + "(2, b)."},
        {"update stock set shop = 1, code = N'茶叶' where shop = 2", pk + "(1, 茶叶)."},
        {"insert into stock values (4, N'd', 7)",
         "Cannot insert duplicate key row in object 'dbo.stock' with unique index 'ix_qty'. "
         "The duplicate key value is (7)."},
        {"create unique index ix_shop on stock (shop)",
         "The CREATE UNIQUE INDEX statement terminated because a duplicate key was found for "
         "the object name 'dbo.stock' and the index name 'ix_shop'. The duplicate key value is "
         "(3)."},
    };
    rows("insert into stock values (3, N'x', 20), (3, N'y', 21)");
    for (const auto& c : cases)
        EXPECT_EQ(run(c.batch).messages.at(0).text, c.text) << c.batch;
    EXPECT_EQ(rows("select count(*), sum(qty) from stock"),
              (std::vector<Row>{{integer(4), integer(53)}}));
    EXPECT_EQ(errors("insert into stock values (5, N'e', 8)"), std::vector<int>{});
    // The columns of a table's PRIMARY KEY (a, b) take no NULL, as a column's own key does.
    EXPECT_EQ(errors("insert into stock values (6, null, 9)"), std::vector<int>{515});
}

// Reports combine queries (UNION), read them as tables (derived tables) and name them (WITH).
TEST_F(EngineTest, QueriesCombineNestAndTakeNames) {
    rows("create database report_db");
    rows("use report_db; create table sales (shop int, amount money); "
         "create table shops (id int, name nvarchar(10))");
    rows("insert into sales values (1, 10.5), (1, 20), (2, 5.25); "
         "insert into shops values (1, N'东店'), (2, N'西店'), (3, N'北店')");
    struct Case {
        const char* query;
        std::vector<Row> expected;
    } cases[] = {
        // 1 and 1.0 are one value once both are decimals; the money sum keeps its cents.
        {"select 1 union select 1.0 union all select 2 order by 1 desc",
         {{text("2.0")}, {text("1.0")}}},
        {"select sum(amount) from (select amount from sales union all select 1.5) u",
         {{text("37.2500")}}},
        {"select top 1 shop from sales union all select top 1 id from shops order by 1",
         {{integer(1)}, {integer(1)}}},
        {"select s.name, t.total from shops s join (select shop, sum(amount) as total from "
         "sales group by shop) t on t.shop = s.id order by t.total desc",
         {{text("东店"), text("30.5000")}, {text("西店"), text("5.2500")}}},
        {"with totals (shop, total) as (select shop, sum(amount) from sales group by shop), "
         "big as (select shop from totals where total > 10) select count(*) from big",
         {{integer(1)}}},
        {"select name from shops where id not in (select shop from sales union select 9)",
         {{text("北店")}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rows(c.query), c.expected) << c.query;
    struct Failure {
        const char* query;
        std::vector<int> errors;
    } failures[] = {
        {"select shop from sales union select name from shops", {245}},
        {"select shop, amount from sales union select id from shops", {205}},
        {"select shop from sales union select id from shops order by amount", {104}},
        {"select * from (select shop, amount * 2 from sales) d", {8155}},
        {"with t (a) as (select shop, amount from sales) select * from t", {8158}},
        {"with r as (select * from r) select * from r", {40000}},
    };
    for (const auto& f : failures)
        EXPECT_EQ(errors(f.query), f.errors) << f.query;
    // Nesting past what the server takes is refused with 191, not with a worn-out stack:
    // derived tables in derived tables, and WITH tables each reading the one before.
    std::string derived = "select * from sales";
    for (int i = 0; i < 150; ++i)
        derived = "select * from (" + derived + ") t" + std::to_string(i);
    std::string chain = "with w0 as (select shop from sales)";
    for (int i = 1; i < 1000; ++i)
        chain +=
            ", w" + std::to_string(i) + " as (select shop from w" + std::to_string(i - 1) + ")";
    chain += " select * from w999";
    EXPECT_EQ(errors(derived), std::vector<int>{191});
    EXPECT_EQ(errors(chain), std::vector<int>{191});
}

// UPDATE and DELETE with FROM: the target named in its own FROM (by name or alias), or
// matched with other tables; the change reaches only the rows the joins give.
TEST_F(EngineTest, UpdateAndDeleteThroughJoins) {
    rows("create database fix_db");
    rows("use fix_db; create table lines (id int, shop int, amount money); "
         "create table shops (id int, name nvarchar(10))");
    rows("insert into lines values (1, 1, 10.5), (2, 1, 20), (3, 2, 5.25); "
         "insert into shops values (1, N'东店'), (2, N'西店'), (3, N'北店')");
    struct Case {
        const char* change;
        std::uint64_t changed;
        std::vector<Row> after; // id, amount
    } cases[] = {
        {"update lines set amount = amount * 2 from lines join shops on shops.id = lines.shop "
         "where shops.name = N'西店'",
         1,
         {{integer(1), text("10.5000")},
          {integer(2), text("20.0000")},
          {integer(3), text("10.5000")}}},
        {"update l set amount = l.amount + 1 from lines as l inner join shops s on s.id = l.shop "
         "where s.id = 1",
         2,
         {{integer(1), text("11.5000")},
          {integer(2), text("21.0000")},
          {integer(3), text("10.5000")}}},
        {"update lines set amount = shops.id from shops where shops.id = lines.id and shops.id = 3",
         1,
         {{integer(1), text("11.5000")},
          {integer(2), text("21.0000")},
          {integer(3), text("3.0000")}}},
        {"delete lines from lines join shops on shops.id = lines.shop where shops.name = N'西店'",
         1,
         {{integer(1), text("11.5000")}, {integer(2), text("21.0000")}}},
        {"delete l from lines l left join shops s on s.id = l.id + 5 where s.id is null and "
         "l.id = 2",
         1,
         {{integer(1), text("11.5000")}}},
        {"delete from lines from shops where shops.id = lines.shop and shops.id = 9",
         0,
         {{integer(1), text("11.5000")}}},
    };
    for (const auto& c : cases) {
        CollectingSink sink = run(c.change);
        EXPECT_TRUE(sink.errorNumbers().empty()) << c.change;
        ASSERT_FALSE(sink.dones.empty());
        EXPECT_EQ(sink.dones.back().rowCount, c.changed) << c.change;
        EXPECT_EQ(rows("select id, amount from lines order by id"), c.after) << c.change;
    }
}

// Paging and running totals: ROW_NUMBER and the other ranking functions, aggregates with
// OVER, exact on money.
TEST_F(EngineTest, WindowFunctionsNumberRankAndRunTotals) {
    rows("create database window_db");
    rows("use window_db; create table sales (id int, shop int, amount money)");
    rows("insert into sales values (1, 1, 10.5), (2, 1, 20), (3, 2, 5.25), (4, 2, 0.01)");
    struct Case {
        const char* query;
        std::vector<Row> expected;
    } cases[] = {
        {"select id, row_number() over (order by amount desc), rank() over (partition by shop "
         "order by id), ntile(2) over (order by id) from sales order by id",
         {{integer(1), integer(2), integer(1), integer(1)},
          {integer(2), integer(1), integer(2), integer(1)},
          {integer(3), integer(3), integer(1), integer(2)},
          {integer(4), integer(4), integer(2), integer(2)}}},
        {"select id, sum(amount) over (partition by shop order by id), count(*) over () from "
         "sales order by id",
         {{integer(1), text("10.5000"), integer(4)},
          {integer(2), text("30.5000"), integer(4)},
          {integer(3), text("5.2500"), integer(4)},
          {integer(4), text("5.2600"), integer(4)}}},
        {"select id from (select id, row_number() over (order by id) as n from sales) page "
         "where n between 2 and 3",
         {{integer(2)}, {integer(3)}}},
        {"select id, sum(amount) over (order by id rows between 1 preceding and current row), "
         "count(*) over (order by id rows unbounded preceding) from sales order by id",
         {{integer(1), text("10.5000"), integer(1)},
          {integer(2), text("30.5000"), integer(2)},
          {integer(3), text("25.2500"), integer(3)},
          {integer(4), text("5.2600"), integer(4)}}},
        {"select shop, sum(sum(amount)) over () from sales group by shop order by shop",
         {{integer(1), text("35.7600")}, {integer(2), text("35.7600")}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rows(c.query), c.expected) << c.query;
    // Paging with OFFSET and FETCH, on a query and on a union.
    EXPECT_EQ(rows("select id from sales order by amount offset 1 rows fetch next 2 rows only"),
              (std::vector<Row>{{integer(3)}, {integer(1)}}));
    EXPECT_EQ(rows("select id from sales union select 9 order by 1 desc offset 3 rows"),
              (std::vector<Row>{{integer(2)}, {integer(1)}}));
    EXPECT_EQ(errors("select top 1 id from sales order by id offset 1 rows"),
              std::vector<int>{10741});
    EXPECT_EQ(errors("select id from sales order by id offset -1 rows"), std::vector<int>{10742});
    EXPECT_EQ(errors("select id from sales order by id offset 0 rows fetch next 0 rows only"),
              std::vector<int>{10744});
    EXPECT_EQ(errors("select row_number() over () from sales"), std::vector<int>{4112});
    EXPECT_EQ(errors("select upper('a') over () from sales"), std::vector<int>{4109});
    EXPECT_EQ(errors("select count(distinct shop) over () from sales"), std::vector<int>{10759});
}

// SELECT INTO, as an administrator copies a table before fixing it: the copy has the
// query's column types and rows, and a refused copy leaves no table behind.
TEST_F(EngineTest, SelectIntoCopiesATable) {
    rows("create database copy_db");
    rows("use copy_db; create table goods (id int, name nvarchar(5), price decimal(20, 2))");
    rows("insert into goods values (1, N'茶', 123456789012345678.91), (2, N'米', 2.5)");
    CollectingSink copy = run("select * into goods_before_fix from goods where id > 0");
    EXPECT_TRUE(copy.errorNumbers().empty());
    EXPECT_EQ(copy.dones.at(0).rowCount, 2u);
    EXPECT_EQ(rows("select name, price from goods_before_fix order by id"),
              (std::vector<Row>{{text("茶"), text("123456789012345678.91")},
                                {text("米"), text("2.50")}}));
    EXPECT_EQ(rows("select data_type, numeric_precision, numeric_scale from "
                   "information_schema.columns where table_name = 'goods_before_fix' and "
                   "column_name = 'price'"),
              (std::vector<Row>{{text("decimal"), integer(20), integer(2)}}));
    struct Failure {
        const char* query;
        std::vector<int> errors;
    } failures[] = {
        {"select * into goods_before_fix from goods", {2714}},
        {"select id, id into twice from goods", {2705}},
        {"select id + 1 into unnamed from goods", {1038}},
    };
    for (const auto& f : failures)
        EXPECT_EQ(errors(f.query), f.errors) << f.query;
    EXPECT_EQ(rows("select count(*) from sys.tables"), (std::vector<Row>{{integer(2)}}));
}

// Scripts' control of flow: IF with BEGIN ... END, WHILE with BREAK and CONTINUE, PRINT; an
// error inside a block ends its statement or, as outside, the batch.
TEST_F(EngineTest, ControlOfFlowRunsBlocksLoopsAndPrint) {
    CollectingSink branch =
        run("if 1 = 1 begin select 'a'; select 1 / 0; select 'b' end else select 'c'");
    EXPECT_EQ(branch.errorNumbers(), std::vector<int>{8134});
    ASSERT_EQ(branch.results.size(), 3u);
    EXPECT_EQ(branch.results[0].rows, (std::vector<Row>{{text("a")}}));
    EXPECT_EQ(branch.results[2].rows, (std::vector<Row>{{text("b")}}));

    EXPECT_EQ(
        rows("declare @i int = 0, @sum int = 0; while @i < 10 begin set @i = @i + 1; "
             "if @i = 2 continue; if @i = 5 break; set @sum = @sum + @i end; select @i, @sum"),
        (std::vector<Row>{{integer(5), integer(8)}}));

    CollectingSink printed = run("print N'备份开始: ' + convert(varchar(10), 3)");
    ASSERT_EQ(printed.messages.size(), 1u);
    EXPECT_EQ(printed.messages[0].number, 0);
    EXPECT_EQ(printed.messages[0].severity, 0);
    EXPECT_EQ(printed.messages[0].text, "备份开始: 3");

    CollectingSink endless = run("while 1 = 1 begin select 1 from nosuch end select 'after'");
    EXPECT_EQ(endless.errorNumbers(), std::vector<int>{208});
    EXPECT_TRUE(endless.results.empty());
    EXPECT_EQ(errors("break"), std::vector<int>{135});
    EXPECT_EQ(errors("if 1 = 1 continue"), std::vector<int>{136});
}

// Errors a script handles or raises itself: TRY and CATCH with ERROR_NUMBER() and the like,
// RAISERROR with its arguments, THROW, and @@ERROR.
TEST_F(EngineTest, ScriptsCatchAndRaiseErrors) {
    CollectingSink handled =
        run("begin try\n select 1 / 0\n end try\n begin catch\n select error_number(), "
            "error_message(), error_severity(), error_line()\n end catch");
    EXPECT_TRUE(handled.errorNumbers().empty());
    ASSERT_FALSE(handled.results.empty());
    EXPECT_EQ(handled.results.back().rows,
              (std::vector<Row>{{integer(8134), text("Divide by zero error encountered."),
                                 integer(16), integer(2)}}));
    EXPECT_EQ(rows("select error_number()"), (std::vector<Row>{{Null{}}}));

    CollectingSink raised = run("raiserror(N'库存不足: %s 还剩 %d 件', 16, 3, N'茶叶', 5)");
    ASSERT_EQ(raised.messages.size(), 1u);
    EXPECT_EQ(raised.messages[0].number, 50000);
    EXPECT_EQ(raised.messages[0].state, 3);
    EXPECT_EQ(raised.messages[0].text, "库存不足: 茶叶 还剩 5 件");
    CollectingSink notice = run("raiserror('%d%% done', 10, 1, 40); select 1");
    EXPECT_TRUE(notice.errorNumbers().empty());
    EXPECT_EQ(notice.messages.at(0).text, "40% done");

    struct Case {
        const char* batch;
        std::vector<int> errors;
    } cases[] = {
        {"begin try raiserror('inner', 16, 1) end try begin catch throw; end catch", {50000}},
        {"throw 50001, 'custom', 3", {50001}},
        {"throw 10, 'x', 1", {35100}},
        {"throw", {10704}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errors(c.batch), c.errors) << c.batch;
    EXPECT_EQ(run("select 1 / 0; select @@error; select @@error").results.back().rows,
              (std::vector<Row>{{integer(0)}}));
    EXPECT_EQ(run("select 1 / 0; select @@error").results.back().rows,
              (std::vector<Row>{{integer(8134)}}));
}

// A table variable lives as long as its batch, with its identity column and key, and never
// in the database.
TEST_F(EngineTest, TableVariablesLastAsLongAsTheirBatch) {
    rows("create database tv_db");
    const std::string batch =
        "use tv_db; declare @picked table (id int identity(1, 1) primary key, name "
        "nvarchar(10)); insert into @picked (name) values (N'甲'), (N'乙'); "
        "update p set name = N'丙' from @picked p where p.id = 2; "
        "select id, name from @picked order by id";
    const std::vector<Row> expected{{integer(1), text("甲")}, {integer(2), text("丙")}};
    EXPECT_EQ(rows(batch), expected);
    EXPECT_EQ(rows(batch), expected); // declared again, numbered afresh
    EXPECT_EQ(errors("select * from @picked"), std::vector<int>{208});
    EXPECT_EQ(rows("select count(*) from sys.tables"), (std::vector<Row>{{integer(0)}}));
    EXPECT_EQ(errors("declare @x int, @x table (a int)"), std::vector<int>{134});
}

TEST_F(EngineTest, SyntaxErrorRejectsTheWholeBatch) {
    CollectingSink sink = run("select 1\nselect * from where");
    EXPECT_TRUE(sink.results.empty());
    EXPECT_EQ(sink.messageNumbers(), std::vector<int>{156});
    EXPECT_EQ(sink.messages[0].line, 2);
    ASSERT_EQ(sink.dones.size(), 1u);
    EXPECT_TRUE(sink.dones[0].error);
}

TEST_F(EngineTest, TransactionsCommitRollBackAndNest) {
    rows("create database tran_db");
    rows("use tran_db; create table t (id int)");
    EXPECT_EQ(rows("begin tran; insert into t values (1); select @@trancount"),
              (std::vector<Row>{{integer(1)}}));
    rows("begin transaction; insert into t values (2); commit");
    EXPECT_EQ(rows("select @@trancount"), (std::vector<Row>{{integer(1)}}));
    rows("if @@trancount > 0 rollback");
    EXPECT_EQ(rows("select count(*), @@trancount from t"),
              (std::vector<Row>{{integer(0), integer(0)}}));
    rows("begin tran; insert into t values (3); commit tran");
    rows("if @@trancount > 0 commit tran");
    EXPECT_EQ(rows("select count(*) from t"), (std::vector<Row>{{integer(1)}}));
    // A failing statement inside a transaction leaves the transaction and its work.
    rows("begin tran; insert into t values (4)");
    EXPECT_EQ(errors("insert into t values ('x')"), std::vector<int>{245});
    EXPECT_EQ(rows("select count(*), @@trancount from t"),
              (std::vector<Row>{{integer(2), integer(1)}}));
    rows("commit");
}

TEST_F(EngineTest, SessionsSeeEachOthersCommittedWork) {
    rows("create database shared_db");
    rows("use shared_db; create table t (id int)");
    auto other = login("shared_db");
    rows(*other, "insert into t values (1)");
    EXPECT_EQ(rows("select count(*) from t"), (std::vector<Row>{{integer(1)}}));
    rows(*other, "begin tran; insert into t values (2)");
    EXPECT_EQ(rows("select count(*) from t"), (std::vector<Row>{{integer(1)}}));
    rows(*other, "commit");
    EXPECT_EQ(rows("select count(*) from t"), (std::vector<Row>{{integer(2)}}));
}

TEST_F(EngineTest, ManySessionsWriteAtOnceWithoutLosingWork) {
    rows("create database busy_db");
    rows("use busy_db; create table t (session int, n int)");
    constexpr int kSessions = 6, kInserts = 20;
    std::vector<std::shared_ptr<Session>> writers;
    for (int i = 0; i < kSessions; ++i)
        writers.push_back(login("busy_db"));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < kSessions; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < kInserts; ++n) {
                std::string batch =
                    n % 5 == 0 ? "begin tran; insert into t values (" : "insert into t values (";
                batch += std::to_string(i) + ", " + std::to_string(n) + ")";
                batch += n % 5 == 0 ? "; select count(*) from t; commit" : "";
                if (!run(*writers[i], batch).errorNumbers().empty())
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(rows("select count(*), count(distinct session) from t"),
              (std::vector<Row>{{integer(kSessions * kInserts), integer(kSessions)}}));
}

TEST_F(EngineTest, SystemViewsListDatabasesFilesAndProcesses) {
    rows("create database views_db");
    auto other = login("views_db");
    EXPECT_EQ(rows("select spid from sysprocesses where dbid in (select dbid from sysdatabases "
                   "where name = 'views_db')"),
              (std::vector<Row>{{integer(other->spid())}}));
    CollectingSink processes =
        run("select spid, status, cmd, loginame, hostname, program_name from "
            "master..sysprocesses where spid = @@spid");
    ASSERT_EQ(processes.results.at(0).rows.size(), 1u);
    const Row& me = processes.results[0].rows[0];
    EXPECT_EQ(me[1], text("runnable                      "));
    EXPECT_EQ(std::get<std::string>(me[2]), "SELECT          ");
    EXPECT_EQ(std::get<std::string>(me[3]).substr(0, 3), "sa ");
    EXPECT_EQ(std::get<std::string>(me[4]).size(), 128u);
    EXPECT_EQ(std::get<std::string>(me[5]).substr(0, 4), "app ");
    EXPECT_FALSE(rows("select spid from sysprocesses where spid < 51").empty());
    // Monitoring names each session's database from its id, row by row.
    EXPECT_EQ(rows("select db_name(dbid), db_name(1), db_name(32000) from master..sysprocesses "
                   "where spid = " +
                   std::to_string(other->spid())),
              (std::vector<Row>{{text("views_db"), text("master"), Null{}}}));

    CollectingSink databases =
        run("select name, dbid, status, filename from sysdatabases order by dbid");
    const auto& all = databases.results.at(0).rows;
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(all[0][0], text("master"));
    EXPECT_EQ(all[3][0], text("msdb"));
    EXPECT_EQ(databases.results[0].columns[1].type.id, TypeId::SmallInt);
    EXPECT_EQ(
        rows("select dbid from sysdatabases where name = 'VIEWS_DB'").at(0)[0],
        Value(std::int64_t{std::get<std::int64_t>(rows("select db_id('views_db')").at(0)[0])}));

    auto files = rows("use views_db; select name, filename, fileid, groupid from sysfiles");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0][0], text("views_db"));
    EXPECT_EQ(files[0][1], Value((dataDir / "views_db.mdf").string()));
    EXPECT_EQ(files[1][0], text("views_db_log"));
    EXPECT_EQ(files[1][1], Value((dataDir / "views_db_log.ldf").string()));
    EXPECT_EQ(files[1][3], integer(0));
}

TEST_F(EngineTest, KillEndsTheVictimAndRollsItsWorkBack) {
    rows("create database kill_db");
    rows("use kill_db; create table t (id int)");
    auto victim = login("kill_db");
    bool terminated = false;
    victim->setTerminateHook([&] { terminated = true; });
    rows(*victim, "begin tran; insert into t values (1)");
    CollectingSink kill = run("kill " + std::to_string(victim->spid()));
    EXPECT_TRUE(kill.messages.empty());
    ASSERT_EQ(kill.dones.size(), 1u);
    EXPECT_FALSE(kill.dones[0].error);
    EXPECT_TRUE(terminated);
    EXPECT_THROW(run(*victim, "select 1"), StatementCancelled);
    engine->endSession(*victim);
    std::erase(sessions, victim);
    EXPECT_EQ(rows("select count(*) from t"), (std::vector<Row>{{integer(0)}}));
    EXPECT_EQ(errors("kill " + std::to_string(victim->spid())), std::vector<int>{6106});
}

TEST_F(EngineTest, CancelStopsWaitForAndLockWaitsAtOnce) {
    rows("create database cancel_db");
    rows("use cancel_db; create table t (id int)");
    auto cancelAfter = [&](Session& target, std::chrono::milliseconds delay) {
        return std::thread([&target, delay] {
            std::this_thread::sleep_for(delay);
            target.requestCancel();
        });
    };
    auto started = std::chrono::steady_clock::now();
    std::thread canceller = cancelAfter(*session, 200ms);
    EXPECT_THROW(run("waitfor delay '00:00:30'"), StatementCancelled);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    session->clearCancel();

    auto holder = login("cancel_db");
    rows(*holder, "begin tran; insert into t values (1)");
    // The holder's write lock makes writers wait, a transaction at its first write; the
    // cancel ends the wait and leaves the transaction open.
    for (const char* writer :
         {"insert into t values (2)", "begin tran; insert into t values (2)"}) {
        SCOPED_TRACE(writer);
        started = std::chrono::steady_clock::now();
        canceller = cancelAfter(*session, 300ms);
        EXPECT_THROW(run(writer), StatementCancelled);
        canceller.join();
        EXPECT_GT(std::chrono::steady_clock::now() - started, 250ms);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        session->clearCancel();
    }
    EXPECT_EQ(rows("select @@trancount"), (std::vector<Row>{{integer(1)}}));
    rows("rollback");
    rows(*holder, "commit");
    EXPECT_EQ(rows("select count(*) from t"), (std::vector<Row>{{integer(1)}}));
}

TEST_F(EngineTest, DropDatabaseRemovesFilesAndRefusesWhileInUse) {
    rows("create database gone_db");
    EXPECT_TRUE(std::filesystem::exists(dataDir / "gone_db.mdf"));
    EXPECT_TRUE(std::filesystem::exists(dataDir / "gone_db_log.ldf"));
    auto user = login("gone_db");
    EXPECT_EQ(errors("drop database gone_db"), std::vector<int>{3702});
    rows(*user, "use master");
    rows("drop database gone_db");
    EXPECT_FALSE(std::filesystem::exists(dataDir / "gone_db.mdf"));
    EXPECT_FALSE(std::filesystem::exists(dataDir / "gone_db_log.ldf"));
    EXPECT_EQ(errors("use gone_db"), std::vector<int>{911});
    rows("create database gone_db");
    EXPECT_EQ(rows("select count(*) from gone_db..sysfiles"), (std::vector<Row>{{integer(2)}}));
}

TEST_F(EngineTest, LoginFailuresSaySqlServersWords) {
    auto failure = [&](const LoginRequest& request) {
        LoginResult result = engine->login(request);
        auto* failed = std::get_if<LoginFailure>(&result);
        EXPECT_NE(failed, nullptr);
        std::vector<std::pair<int, std::string>> messages;
        if (failed)
            for (const auto& m : failed->messages)
                messages.emplace_back(m.number, m.text);
        return messages;
    };
    using Messages = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(failure({"sa", "wrong", "", {}, std::nullopt}),
              (Messages{{18456, "Login failed for user 'sa'."}}));
    EXPECT_EQ(failure({"nobody", kPassword, "", {}, std::nullopt}),
              (Messages{{18456, "Login failed for user 'nobody'."}}));
    EXPECT_EQ(
        failure({"sa", kPassword, "nosuch", {}, std::nullopt}),
        (Messages{
            {4060, "Cannot open database \"nosuch\" requested by the login. The login failed."},
            {18456, "Login failed for user 'sa'."}}));
    auto landed = login("MSDB");
    EXPECT_EQ(landed->currentDatabase(), "msdb");
}

TEST_F(EngineTest, NewDatabasesGetDbidsFromFiveAndDisallowedFileNames) {
    EXPECT_EQ(errors("create database [a/b]"), (std::vector<int>{5105, 1802}));
    EXPECT_EQ(errors("create database []"), std::vector<int>{1038});
    rows("create database dbid_db");
    auto ids = rows("select dbid from sysdatabases where name = 'dbid_db'");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_GE(std::get<std::int64_t>(ids[0][0]), 5);
}

} // namespace
} // namespace standin::testing
