#include "sql/Parser.h"

#include "common/SqlMessage.h"

#include <gtest/gtest.h>

namespace standin::sql {
namespace {

template <class... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };

std::string describe(const Expr& expr);

std::string describeArgs(const Expr& expr, size_t from = 0) {
    std::string text;
    for (size_t i = from; i < expr.args.size(); ++i)
        text += (i > from ? "," : "") + describe(*expr.args[i]);
    return text;
}

std::string describeSelect(const SelectStatement& select);

std::string transactionName(const TransactionName& name) {
    return name.text.empty() ? std::string() : (name.variable ? " @" : " ") + name.text;
}

// A compact, fully parenthesised rendering of an expression tree.
std::string describe(const Expr& expr) {
    std::string no = expr.negated ? "NOT " : "";
    switch (expr.kind) {
    case ExprKind::Literal:
        return expr.literalKind == LiteralKind::String
                   ? (expr.national ? "N'" : "'") + expr.text + "'"
                   : expr.text;
    case ExprKind::Null:
        return "NULL";
    case ExprKind::Column: {
        std::string name;
        for (size_t i = 0; i < expr.name.size(); ++i)
            name += (i ? "." : "") + expr.name[i];
        return name;
    }
    case ExprKind::SystemVariable:
        return "@@" + expr.op;
    case ExprKind::Variable:
        return "@" + expr.op;
    case ExprKind::Function:
        return expr.op + "(" + (expr.distinct ? "DISTINCT " : "") +
               (expr.starArgument ? "*" : describeArgs(expr)) + ")";
    case ExprKind::Unary:
        return "(" + expr.op + " " + describe(*expr.args[0]) + ")";
    case ExprKind::Binary:
        return "(" + describe(*expr.args[0]) + " " + expr.op + " " + describe(*expr.args[1]) + ")";
    case ExprKind::IsNull:
        return "(" + describe(*expr.args[0]) + " IS " + no + "NULL)";
    case ExprKind::InList:
        return "(" + describe(*expr.args[0]) + " " + no + "IN [" + describeArgs(expr, 1) + "])";
    case ExprKind::InSubquery:
        return "(" + describe(*expr.args[0]) + " " + no + "IN {" + describeSelect(*expr.subquery) +
               "})";
    case ExprKind::Like:
        return "(" + describe(*expr.args[0]) + " " + no + "LIKE " + describeArgs(expr, 1) + ")";
    case ExprKind::Between:
        return "(" + describe(*expr.args[0]) + " " + no + "BETWEEN " + describeArgs(expr, 1) + ")";
    case ExprKind::Exists:
        return no + "EXISTS {" + describeSelect(*expr.subquery) + "}";
    case ExprKind::Subquery:
        return "{" + describeSelect(*expr.subquery) + "}";
    case ExprKind::Case:
        return std::string("CASE") + (expr.hasInput ? "/input" : "") +
               (expr.hasElse ? "/else" : "") + "[" + describeArgs(expr) + "]";
    case ExprKind::Cast: {
        std::string type = expr.castType.name;
        for (int a : expr.castType.args)
            type += "/" + std::to_string(a);
        return "CAST(" + describeArgs(expr) + " AS " + type + ")";
    }
    }
    return "?";
}

std::string describeSelect(const SelectStatement& select) {
    std::string text = "SELECT";
    if (select.distinct)
        text += " DISTINCT";
    if (select.top)
        text += " TOP " + std::to_string(*select.top);
    for (size_t i = 0; i < select.items.size(); ++i) {
        const SelectItem& item = select.items[i];
        text += i ? ", " : " ";
        text += item.expr ? describe(*item.expr) : (item.starOf.empty() ? "*" : item.starOf + ".*");
        if (!item.alias.empty())
            text += " AS " + item.alias;
    }
    if (select.from)
        text += " FROM " + select.from->name.written +
                (select.from->alias.empty() ? "" : " " + select.from->alias);
    for (const Join& join : select.joins)
        text += (join.kind == JoinKind::Left ? " LEFT JOIN " : " JOIN ") + join.table.name.written +
                (join.table.alias.empty() ? "" : " " + join.table.alias) + " ON " +
                describe(*join.on);
    if (select.where)
        text += " WHERE " + describe(*select.where);
    for (size_t i = 0; i < select.groupBy.size(); ++i)
        text += (i ? ", " : " GROUP BY ") + describe(*select.groupBy[i]);
    if (select.having)
        text += " HAVING " + describe(*select.having);
    for (size_t i = 0; i < select.orderBy.size(); ++i)
        text += (i ? ", " : " ORDER BY ") + describe(*select.orderBy[i].expr) +
                (select.orderBy[i].descending ? " DESC" : "");
    return text;
}

std::string describeOptions(const std::vector<BackupOption>& options) {
    std::string text;
    for (const BackupOption& option : options) {
        text += " " + option.name;
        if (!option.value.empty())
            text += "=" + option.value;
        if (!option.moveTo.empty())
            text += "->" + option.moveTo;
    }
    return text;
}

std::string describe(const Statement& statement) {
    return std::visit(
        Overloaded{
            [](const SelectStatement& s) { return describeSelect(s); },
            [](const Insert& s) {
                std::string text = "INSERT " + s.table.written + " (";
                for (size_t i = 0; i < s.columns.size(); ++i)
                    text += (i ? "," : "") + s.columns[i];
                text += ")";
                for (const auto& row : s.rows) {
                    text += " [";
                    for (size_t i = 0; i < row.size(); ++i)
                        text += (i ? "," : "") + describe(*row[i]);
                    text += "]";
                }
                if (s.select)
                    text += " " + describeSelect(*s.select);
                return text;
            },
            [](const Update& s) {
                std::string text = "UPDATE " + s.table.written;
                for (const auto& a : s.assignments)
                    text += " " + a.column + "=" + describe(*a.value);
                return text + (s.where ? " WHERE " + describe(*s.where) : "");
            },
            [](const Delete& s) {
                return "DELETE " + s.table.written +
                       (s.where ? " WHERE " + describe(*s.where) : "");
            },
            [](const CreateTable& s) {
                std::string text = "CREATE TABLE " + s.table.written;
                for (const auto& c : s.columns) {
                    text += " " + c.name + ":" + c.type.name;
                    for (int a : c.type.args)
                        text += "/" + std::to_string(a);
                    if (c.nullable)
                        text += *c.nullable ? " NULL" : " NOT NULL";
                    if (c.primaryKey)
                        text += " PK";
                    if (c.identity)
                        text += " IDENTITY(" + std::to_string(c.identity->seed) + "," +
                                std::to_string(c.identity->increment) + ")";
                }
                return text;
            },
            [](const CreateIndex& s) {
                std::string text = std::string("CREATE ") + (s.unique ? "UNIQUE " : "") + "INDEX " +
                                   s.name + " ON " + s.table.written + " (";
                for (size_t i = 0; i < s.columns.size(); ++i)
                    text += (i ? "," : "") + s.columns[i];
                return text + ")";
            },
            [](const DropTable& s) { return "DROP TABLE " + s.tables[0].written; },
            [](const Use& s) { return "USE " + s.database; },
            [](const CreateDatabase& s) { return "CREATE DATABASE " + s.name; },
            [](const CreateLogin& s) {
                return "CREATE LOGIN " + s.name + " PASSWORD=" + s.password +
                       (s.checkPolicy ? "" : " NO POLICY");
            },
            [](const DropDatabase& s) { return "DROP DATABASE " + s.names[0]; },
            [](const SetOption& s) { return "SET " + s.options[0] + "=" + s.value; },
            [](const BeginTransaction& s) { return "BEGIN TRAN" + transactionName(s.name); },
            [](const CommitTransaction&) { return std::string("COMMIT"); },
            [](const RollbackTransaction& s) { return "ROLLBACK" + transactionName(s.name); },
            [](const SaveTransaction& s) { return "SAVE" + transactionName(s.name); },
            [](const WaitForDelay& s) { return "WAITFOR " + s.delay; },
            [](const Kill& s) { return "KILL " + std::to_string(s.spid); },
            [](const If& s) {
                return "IF " + describe(*s.condition) + " THEN " + describe(*s.then) +
                       (s.otherwise ? " ELSE " + describe(*s.otherwise) : "");
            },
            [](const DbccCheckDb& s) { return "DBCC CHECKDB " + s.database.value_or("<current>"); },
            [](const BackupDatabase& s) {
                return "BACKUP " + s.database + " TO " + s.disk + describeOptions(s.options);
            },
            [](const RestoreStatement& s) {
                const char* kinds[] = {"DATABASE", "VERIFYONLY", "FILELISTONLY", "HEADERONLY"};
                return std::string("RESTORE ") + kinds[static_cast<int>(s.kind)] +
                       (s.database.empty() ? "" : " " + s.database) + " FROM " + s.disk +
                       describeOptions(s.options);
            },
            [](const AlterDatabaseSetState& s) {
                const char* terminations[] = {"", " ROLLBACK IMMEDIATE", " NO_WAIT"};
                return "ALTER " + s.database +
                       (s.state == DatabaseStateChange::Offline ? " OFFLINE" : " ONLINE") +
                       terminations[static_cast<int>(s.termination)];
            },
            [](const Execute& s) {
                std::string text = "EXEC " + s.procedure.written;
                for (const auto& a : s.arguments)
                    text += " " + (a.name.empty() ? "" : "@" + a.name + "=") + describe(*a.value);
                return text;
            },
            [](const Declare& s) {
                std::string text = "DECLARE";
                for (const auto& v : s.variables)
                    text += " @" + v.name + ":" + v.type.name +
                            (v.initial ? "=" + describe(*v.initial) : "");
                return text;
            },
            [](const SetVariable& s) { return "SET @" + s.name + "=" + describe(*s.value); },
            [](const Block& s) {
                std::string text = "BEGIN";
                for (const auto& inner : s.statements)
                    text += " " + describe(*inner) + ";";
                return text + " END";
            },
            [](const While& s) {
                return "WHILE " + describe(*s.condition) + " DO " + describe(*s.body);
            },
            [](const Break&) { return std::string("BREAK"); },
            [](const Continue&) { return std::string("CONTINUE"); },
            [](const Print& s) { return "PRINT " + describe(*s.message); },
            [](const TryCatch& s) {
                std::string text = "TRY";
                for (const auto& inner : s.tryStatements)
                    text += " " + describe(*inner) + ";";
                text += " CATCH";
                for (const auto& inner : s.catchStatements)
                    text += " " + describe(*inner) + ";";
                return text + " END";
            },
            [](const RaiseError& s) {
                std::string text = "RAISERROR " + describe(*s.message) + "," +
                                   describe(*s.severity) + "," + describe(*s.state);
                for (const auto& argument : s.arguments)
                    text += "," + describe(*argument);
                return text;
            },
            [](const Throw& s) {
                return s.number ? "THROW " + describe(*s.number) + "," + describe(*s.message) +
                                      "," + describe(*s.state)
                                : std::string("THROW");
            },
        },
        statement.body);
}

std::vector<std::string> describeBatch(const std::string& batch) {
    std::vector<std::string> described;
    for (const Statement& statement : parseBatch(batch))
        described.push_back(describe(statement));
    return described;
}

struct ParseCase {
    const char* batch;
    std::vector<std::string> statements;
};

TEST(ParserTest, BuildsTheTreeOfEachStatement) {
    const ParseCase cases[] = {
        // What the tool sends, as it writes it
        {"SELECT   dbname    From   ymzt", {"SELECT dbname FROM ymzt"}},
        {"select * from s_data where sysname in('dbver','versionno')",
         {"SELECT * FROM s_data WHERE (sysname IN ['dbver','versionno'])"}},
        {"select name,filename from sysfiles", {"SELECT name, filename FROM sysfiles"}},
        {"select spid from sysprocesses where dbid in (select dbid from sysdatabases where name = "
         "'a''b')",
         {"SELECT spid FROM sysprocesses WHERE (dbid IN {SELECT dbid FROM sysdatabases WHERE (name "
          "= 'a'b')})"}},
        {"Kill 53", {"KILL 53"}},
        {"dbcc checkdb('it''s')", {"DBCC CHECKDB it's"}},
        {"DBCC CHECKDB ([x])", {"DBCC CHECKDB x"}},
        {"DBCC CHECKDB", {"DBCC CHECKDB <current>"}},
        {"backup database [a]]b] to disk='/p/x_2024.db'", {"BACKUP a]b TO /p/x_2024.db"}},
        {"BACKUP DATABASE x TO DISK = 'f' WITH INIT, STATS = 10, CHECKSUM",
         {"BACKUP x TO f INIT STATS=10 CHECKSUM"}},
        {"RESTORE VERIFYONLY FROM DISK ='c:\\b.db'", {"RESTORE VERIFYONLY FROM c:\\b.db"}},
        {"RESTORE FILELISTONLY FROM DISK = 'f' WITH FILE = 2",
         {"RESTORE FILELISTONLY FROM f FILE=2"}},
        {"RESTORE DATABASE [d] FROM DISK = 'f' WITH MOVE 'd' TO '/x/d.mdf', MOVE 'd_log' TO "
         "'/x/d.ldf', REPLACE",
         {"RESTORE DATABASE d FROM f MOVE=d->/x/d.mdf MOVE=d_log->/x/d.ldf REPLACE"}},
        {"ALTER DATABASE [d] SET OFFLINE WITH ROLLBACK IMMEDIATE",
         {"ALTER d OFFLINE ROLLBACK IMMEDIATE"}},
        {"alter database d set online", {"ALTER d ONLINE"}},
        {"ALTER DATABASE d SET OFFLINE WITH NO_WAIT", {"ALTER d OFFLINE NO_WAIT"}},
        {"EXEC sp_detach_db 'd'", {"EXEC sp_detach_db 'd'"}},
        {"exec sp_attach_db @dbname = N'd', @filename1 = N'/a.mdf', @filename2 = N'/a.ldf'",
         {"EXEC sp_attach_db @dbname=N'd' @filename1=N'/a.mdf' @filename2=N'/a.ldf'"}},
        {"sp_who", {"EXEC sp_who"}},
        {"CREATE LOGIN [w] WITH PASSWORD = N'p''q'", {"CREATE LOGIN w PASSWORD=p'q"}},
        {"create login w with password = 'p', check_expiration = off, check_policy = off",
         {"CREATE LOGIN w PASSWORD=p NO POLICY"}},
        // Several statements, with and without semicolons, comments anywhere
        {"select 1 select 2; ; use [x]", {"SELECT 1", "SELECT 2", "USE x"}},
        {"-- a comment\nselect /* a /* nested */ comment */ 1 -- trailing", {"SELECT 1"}},
        // Expressions: precedence, predicates, names
        {"select a from t where not a = 1 or b > 2 and c <> 3",
         {"SELECT a FROM t WHERE ((NOT (a = 1)) OR ((b > 2) AND (c <> 3)))"}},
        {"select 1 + 2 * -3, x.y from dbo.t x", {"SELECT (1 + (2 * (- 3))), x.y FROM dbo.t x"}},
        {"select a from db..t where b is not null and c not like 'x%' escape '!' and d not in (1)",
         {"SELECT a FROM db..t WHERE (((b IS NOT NULL) AND (c NOT LIKE 'x%','!')) AND (d NOT IN "
          "[1]))"}},
        {"select count(*), count(distinct a), max(b) m, total = sum(c) from t order by 2 desc, a",
         {"SELECT COUNT(*), COUNT(DISTINCT a), MAX(b) AS m, SUM(c) AS total FROM t ORDER BY 2 "
          "DESC, a"}},
        {"select top 5 [select], \"from\" from [my table] where a between 1 and 2",
         {"SELECT TOP 5 select, from FROM my table WHERE (a BETWEEN 1,2)"}},
        {"select @@SPID, @@version, db_name(), N'中文', 1.50, 2e3",
         {"SELECT @@SPID, @@VERSION, DB_NAME(), N'中文', 1.50, 2e3"}},
        {"if @@trancount > 0 commit tran else rollback",
         {"IF (@@TRANCOUNT > 0) THEN COMMIT ELSE ROLLBACK"}},
        {"begin try raiserror('x %d', 16, 1, 5) with nowait; end try begin catch throw; end catch",
         {"TRY RAISERROR 'x %d',16,1,5; CATCH THROW; END"}},
        // Blocks and loops; BEGIN TRAN stays a transaction
        {"while @i < 3 begin set @i = @i + 1; if @i = 2 continue print @i end begin tran",
         {"WHILE (@i < 3) DO BEGIN SET @i=(@i + 1); IF (@i = 2) THEN CONTINUE; PRINT @i; END",
          "BEGIN TRAN"}},
        // Data changes and definitions
        {"insert into t (a, b) values (1, N'x'), (2, null)", {"INSERT t (a,b) [1,N'x'] [2,NULL]"}},
        {"insert t values (-1)", {"INSERT t () [(- 1)]"}},
        {"update t set a = a + 1, b = 'y' where a = 1", {"UPDATE t a=(a + 1) b='y' WHERE (a = 1)"}},
        {"delete from t where a in (select a from u)", {"DELETE t WHERE (a IN {SELECT a FROM u})"}},
        {"delete t", {"DELETE t"}},
        {"create table t (a int not null primary key, b nvarchar(20) null, c decimal(10, 2), d "
         "varchar(max))",
         {"CREATE TABLE t a:int NOT NULL PK b:nvarchar/20 NULL c:decimal/10/2 d:varchar/-1"}},
        {"create database [库]", {"CREATE DATABASE 库"}},
        {"drop database x", {"DROP DATABASE x"}},
        // Session statements
        {"SET ANSI_NULLS ON SET TEXTSIZE 2147483647 SET DATEFORMAT mdy",
         {"SET ANSI_NULLS=ON", "SET TEXTSIZE=2147483647", "SET DATEFORMAT=MDY"}},
        {"set transaction isolation level read committed",
         {"SET TRANSACTION ISOLATION LEVEL=READ COMMITTED"}},
        {"begin transaction; commit work; rollback tran", {"BEGIN TRAN", "COMMIT", "ROLLBACK"}},
        {"begin tran save tran outer_one begin tran outer_one save transaction [two words] "
         "rollback tran @point",
         {"BEGIN TRAN", "SAVE outer_one", "BEGIN TRAN outer_one", "SAVE two words",
          "ROLLBACK @point"}},
        {"WAITFOR DELAY '00:00:05'", {"WAITFOR 00:00:05"}},
        {"declare @a int = 1, @b as nvarchar(5) set @b = @a + 1",
         {"DECLARE @a:int=1 @b:nvarchar", "SET @b=(@a + 1)"}},
        // What a shop's reports use
        {"select c.name, sum(o.total) from customers c join orders o on o.cid = c.id left outer "
         "join notes n on n.oid = o.id group by c.name having count(*) > 1",
         {"SELECT c.name, SUM(o.total) FROM customers c JOIN orders o ON (o.cid = c.id) LEFT JOIN "
          "notes n ON (n.oid = o.id) GROUP BY c.name HAVING (COUNT(*) > 1)"}},
        {"select case when a > 1 then 'x' else 'y' end, case a when 1 then 2 end",
         {"SELECT CASE/else[(a > 1),'x','y'], CASE/input[a,1,2]"}},
        {"select cast(a as decimal(10, 2)), convert(varchar(5), b, 120)",
         {"SELECT CAST(a AS decimal/10/2), CAST(b,120 AS varchar/5)"}},
        {"create table o (id int identity(100, -5) primary key, n int identity)",
         {"CREATE TABLE o id:int PK IDENTITY(100,-5) n:int IDENTITY(1,1)"}},
        {"create unique nonclustered index ix_a on dbo.t (a desc, b) create index i on t (c)",
         {"CREATE UNIQUE INDEX ix_a ON dbo.t (a,b)", "CREATE INDEX i ON t (c)"}},
        {"insert into t (a) select b from u where b > 0",
         {"INSERT t (a) SELECT b FROM u WHERE (b > 0)"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.batch);
        try {
            EXPECT_EQ(describeBatch(c.batch), c.statements);
        } catch (const SqlError& error) {
            ADD_FAILURE() << error.message().number << " " << error.what();
        }
    }
}

struct ErrorCase {
    const char* batch;
    int number;
    const char* text;
    int line;
};

TEST(ParserTest, RejectsTheBatchNamingWhereItStopped) {
    const ErrorCase cases[] = {
        {"select * from", 102, "Incorrect syntax near 'from'.", 1},
        {"select 1 from t where", 102, "Incorrect syntax near 'where'.", 1},
        {"select (1", 102, "Incorrect syntax near '1'.", 1},
        {"select 1,", 102, "Incorrect syntax near ','.", 1},
        {"select 1\nselect * from t where a = = 1", 102, "Incorrect syntax near '='.", 2},
        {"select a from t order a", 102, "Incorrect syntax near 'a'.", 1},
        {"insert into t values (1", 102, "Incorrect syntax near '1'.", 1},
        {"select 1 1", 102, "Incorrect syntax near '1'.", 1},
        {"create table t (a int", 102, "Incorrect syntax near 'int'.", 1},
        {"select from t", 156, "Incorrect syntax near the keyword 'from'.", 1},
        {"select 1 where", 102, "Incorrect syntax near 'where'.", 1},
        {"use", 102, "Incorrect syntax near 'use'.", 1},
        {"create table select (a int)", 156, "Incorrect syntax near the keyword 'select'.", 1},
        {"backup database x to disk = 5", 102, "Incorrect syntax near '5'.", 1},
        {"alter database x set sideways", 102, "Incorrect syntax near 'sideways'.", 1},
        {"kill 'x'", 102, "Incorrect syntax near ''x''.", 1},
        {"select 'abc", 105, "Unclosed quotation mark after the character string 'abc'.", 1},
        {"select [abc", 105, "Unclosed quotation mark after the character string 'abc'.", 1},
        {"select 1 /* open", 113, "Missing end comment mark '*/'.", 1},
        {"select 1; select", 102, "Incorrect syntax near 'select'.", 1},
        {"set nocount", 102, "Incorrect syntax near 'nocount'.", 1},
        {"create login w with password = 'p', sid = 1", 102, "Incorrect syntax near 'sid'.", 1},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.batch);
        try {
            parseBatch(c.batch);
            ADD_FAILURE() << "parsed";
        } catch (const SqlError& error) {
            EXPECT_EQ(error.message().number, c.number);
            EXPECT_EQ(error.message().text, c.text);
            EXPECT_EQ(error.message().severity, 15);
            EXPECT_EQ(error.message().line, c.line);
        }
    }
}

TEST(ParserTest, NamesAreAtMost128Characters) {
    std::string longest(128, 'x');
    EXPECT_NO_THROW(parseBatch("create database [" + longest + "]"));
    std::string chinese;
    for (int i = 0; i < 128; ++i)
        chinese += "库";
    EXPECT_NO_THROW(parseBatch("create database [" + chinese + "]"));
    for (const std::string& name : {"[" + longest + "y]", longest + "y", "[" + chinese + "库]"}) {
        try {
            parseBatch("use " + name);
            ADD_FAILURE() << name;
        } catch (const SqlError& error) {
            EXPECT_EQ(error.message().number, 103);
            EXPECT_NE(error.message().text.find("starts with '"), std::string::npos);
        }
    }
}

TEST(ParserTest, RefusesNestingTooDeepForTheStack) {
    for (std::string prefix : {"(", "- ", "not ", "if 1=1 "}) {
        SCOPED_TRACE(prefix);
        std::string batch = "select ";
        if (prefix == "if 1=1 ")
            batch = "";
        for (int i = 0; i < 5000; ++i)
            batch += prefix;
        batch += prefix == "if 1=1 " ? "select 1" : "1";
        try {
            parseBatch(batch);
            ADD_FAILURE() << "parsed";
        } catch (const SqlError& error) {
            EXPECT_EQ(error.message().number, 191);
        }
    }
    EXPECT_NO_THROW(parseBatch("select " + std::string(50, '(') + "1" + std::string(50, ')')));
}

} // namespace
} // namespace standin::sql
