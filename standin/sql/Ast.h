#pragma once

#include "sql/Token.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace standin::sql {

// The parts of a multi-part name joined by dots, without brackets, as error messages show it.
inline std::string joinedName(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i ? "." : "") + parts[i];
    return text;
}

// A possibly qualified name as written: server.db.schema.object, db..object, schema.object.
// Empty parts stand for the skipped ones of "db..object".
struct ObjectName {
    std::vector<std::string> parts;
    std::string written; // for error messages: parts joined by dots, without brackets
    SourcePos pos;

    const std::string& object() const { return parts.back(); }
    // The database part, empty when not given.
    std::string database() const { return parts.size() >= 3 ? parts[parts.size() - 3] : ""; }
    std::string schema() const { return parts.size() >= 2 ? parts[parts.size() - 2] : ""; }
};

struct TypeSpec {
    std::string name;      // lower-cased: int, nvarchar, decimal, ...
    std::vector<int> args; // (n) or (p, s); -1 for MAX
    SourcePos pos;
};

struct SelectStatement;
struct WindowSpec;
struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

enum class ExprKind {
    Literal,        // literal, literalKind
    Null,           // NULL
    Column,         // name (one to four parts, last is the column)
    SystemVariable, // @@name: name upper-cased in op
    Variable,       // @name in op
    Function,       // op upper-cased, args; COUNT(*) has starArgument
    Unary,          // op "-", "+", "~", "NOT"; args[0]
    Binary,         // op "+", "-", "*", "/", "%", "=", "<>", "<", ">", "<=", ">=", "AND", "OR"
    IsNull,         // args[0] IS [NOT] NULL
    InList,         // args[0] [NOT] IN (args[1..])
    InSubquery,     // args[0] [NOT] IN (subquery)
    Like,           // args[0] [NOT] LIKE args[1] [ESCAPE args[2]]
    Between,        // args[0] [NOT] BETWEEN args[1] AND args[2]
    Exists,         // [NOT] EXISTS (subquery)
    Subquery,       // (subquery) as a scalar
    Case,           // CASE [args[0] when hasInput] WHEN a THEN b ... [ELSE args.back()] END
    Cast,           // CAST(args[0] AS castType), CONVERT(castType, args[0][, style])
};

enum class LiteralKind { Integer, Decimal, Float, String };

struct Expr {
    ExprKind kind = ExprKind::Literal;
    SourcePos pos;
    LiteralKind literalKind = LiteralKind::Integer;
    std::string text; // literal text (string content decoded)
    bool national = false;
    std::vector<std::string> name; // column
    std::string op;                // operator or function name
    std::vector<ExprPtr> args;
    std::shared_ptr<SelectStatement> subquery;
    bool negated = false;             // NOT IN, NOT LIKE, IS NOT NULL, NOT BETWEEN, NOT EXISTS
    bool starArgument = false;        // COUNT(*)
    bool distinct = false;            // COUNT(DISTINCT x)
    bool hasInput = false;            // CASE input WHEN value ...
    bool hasElse = false;             // CASE ... ELSE
    TypeSpec castType;                // CAST, CONVERT
    std::shared_ptr<WindowSpec> over; // f(...) OVER (...): a function over a window of rows
};

struct TableRef {
    ObjectName name;
    std::string alias;
    std::shared_ptr<SelectStatement> derived; // FROM (SELECT ...) alias: the name is empty
    // FROM name(arguments): a table-valued function, called with these arguments.
    bool called = false;
    std::vector<std::shared_ptr<Expr>> arguments;
};

enum class JoinKind { Inner, Left };

// [INNER] JOIN table ON condition, LEFT [OUTER] JOIN table ON condition
struct Join {
    JoinKind kind = JoinKind::Inner;
    TableRef table;
    ExprPtr on;
};

struct SelectItem {
    ExprPtr expr;         // null for * and t.*
    std::string alias;    // empty: none
    std::string starOf;   // "t.*": the qualifier; "*": empty with expr null
    std::string written;  // the item as written, for result column names of expressions
    std::string assignTo; // SELECT @name = value: the variable, without the @; empty: none
};

struct OrderItem {
    ExprPtr expr;
    bool descending = false;
};

// One end of a window frame: UNBOUNDED PRECEDING, n PRECEDING, CURRENT ROW, n FOLLOWING or
// UNBOUNDED FOLLOWING.
struct FrameBound {
    enum class Kind { UnboundedPreceding, Preceding, CurrentRow, Following, UnboundedFollowing };
    Kind kind = Kind::CurrentRow;
    std::int64_t rows = 0; // for n PRECEDING and n FOLLOWING
};

// ROWS | RANGE {start | BETWEEN start AND end}
struct WindowFrame {
    bool range = false;
    FrameBound start;
    FrameBound end; // CURRENT ROW when only the start is given
};

// OVER ([PARTITION BY ...] [ORDER BY ...] [frame])
struct WindowSpec {
    std::vector<ExprPtr> partitionBy;
    std::vector<OrderItem> orderBy;
    std::optional<WindowFrame> frame;
};

// UNION [ALL] and the query it adds.
struct UnionPart {
    bool all = false;
    std::shared_ptr<SelectStatement> select;
};

// WITH name [(columns)] AS (query): a query the statement names like a table.
struct CommonTable {
    std::string name;
    std::vector<std::string> columns; // empty: the query's own names
    std::shared_ptr<SelectStatement> select;
};

struct SelectStatement {
    std::vector<CommonTable> with;
    bool distinct = false;
    std::optional<std::int64_t> top;
    std::vector<SelectItem> items;
    std::optional<ObjectName> into; // SELECT ... INTO new_table
    std::optional<TableRef> from;
    std::vector<Join> joins;
    ExprPtr where;
    std::vector<ExprPtr> groupBy;
    ExprPtr having;
    std::vector<UnionPart> unions;  // the queries combined with this one, in order
    std::vector<OrderItem> orderBy; // with unions: the order of the whole
    ExprPtr offset;                 // ORDER BY ... OFFSET n ROWS
    ExprPtr fetch;                  // ... FETCH NEXT m ROWS ONLY
};

// IDENTITY(seed, increment): the server numbers the rows it inserts.
struct IdentitySpec {
    std::int64_t seed = 1;
    std::int64_t increment = 1;
};

struct ColumnDef {
    std::string name;
    TypeSpec type;
    std::optional<bool> nullable; // unset: NULL allowed, as SQL Server's default
    bool primaryKey = false;
    bool unique = false;
    ExprPtr defaultValue;
    std::optional<IdentitySpec> identity;
};

struct CreateTable {
    ObjectName table;
    std::vector<ColumnDef> columns;
    std::vector<std::string> primaryKey; // a table-level PRIMARY KEY (a, b)
    std::string primaryKeyName;          // CONSTRAINT name, empty if not given
};

// CREATE [UNIQUE] [CLUSTERED | NONCLUSTERED] INDEX name ON table (column [ASC | DESC], ...)
struct CreateIndex {
    std::string name;
    ObjectName table;
    std::vector<std::string> columns;
    bool unique = false;
};

struct DropTable {
    std::vector<ObjectName> tables;
    bool ifExists = false;
};

struct Insert {
    ObjectName table;
    std::vector<std::string> columns; // empty: all, in table order
    std::vector<std::vector<ExprPtr>> rows;
    std::shared_ptr<SelectStatement> select; // INSERT ... SELECT, instead of rows
};

struct Assignment {
    std::string column;
    ExprPtr value;
};

// The tables after FROM of an UPDATE or DELETE: the target itself, by its name or an alias
// (UPDATE x ... FROM t AS x JOIN ...), or other tables the target's rows are matched with.
struct ChangeSource {
    TableRef from;
    std::vector<Join> joins;
};

struct Update {
    ObjectName table;
    std::vector<Assignment> assignments;
    std::optional<ChangeSource> source;
    ExprPtr where;
};

struct Delete {
    ObjectName table;
    std::optional<ChangeSource> source;
    ExprPtr where;
};

struct Use {
    std::string database;
};

// CREATE DATABASE name [ON [PRIMARY] (FILENAME = '...', ...)[, ...] [LOG ON (...)]]
// [FOR ATTACH]: the files' paths in the order given, the data file first.
struct CreateDatabase {
    std::string name;
    std::vector<std::string> files;
    bool forAttach = false;
};

// CREATE LOGIN name WITH PASSWORD = '...' [, CHECK_POLICY = ON|OFF, CHECK_EXPIRATION = ...]
struct CreateLogin {
    std::string name;
    std::string password;
    bool checkPolicy = true;
};

struct DropDatabase {
    std::vector<std::string> names;
};

// SET option[, option...] value; the session decides which options and values it takes.
struct SetOption {
    std::vector<std::string> options; // upper-cased
    std::string value;                // as written, upper-cased for words
    // A value of one token as the lexer read it: a @variable, a number, a name or a string.
    std::optional<Token> argument;
};

// DECLARE @name type [= value], ...
struct VariableDeclaration {
    std::string name; // without the @
    TypeSpec type;
    ExprPtr initial;
    std::shared_ptr<CreateTable> table; // DECLARE @t TABLE (...): the table, named "@t"
};

struct Declare {
    std::vector<VariableDeclaration> variables;
};

// SET @name = value
struct SetVariable {
    std::string name; // without the @
    ExprPtr value;
};

// The name of BEGIN, SAVE or ROLLBACK TRANSACTION: as written, or held by a variable. Such a
// name has at most 32 characters: one written longer is an error, a variable's is cut.
constexpr std::size_t kLongestTransactionName = 32;
struct TransactionName {
    std::string text; // empty when the statement names none
    bool variable = false;
};

struct BeginTransaction {
    TransactionName name;
};
struct CommitTransaction {};
// Without a name, or with the outermost BEGIN's name, the whole transaction; otherwise
// back to the latest savepoint of that name.
struct RollbackTransaction {
    TransactionName name;
};
struct SaveTransaction {
    TransactionName name;
};

struct WaitForDelay {
    std::string delay; // 'hh:mm[:ss[.mss]]' as given
    SourcePos pos;
};

struct Kill {
    std::int64_t spid = 0;
};

struct Statement;

struct If {
    ExprPtr condition;
    std::shared_ptr<Statement> then;
    std::shared_ptr<Statement> otherwise; // null without ELSE
};

// BEGIN statements END
struct Block {
    std::vector<std::shared_ptr<Statement>> statements;
};

// WHILE condition statement, with BREAK and CONTINUE inside
struct While {
    ExprPtr condition;
    std::shared_ptr<Statement> body;
};
struct Break {};
struct Continue {};

// PRINT message: an informational message to the client
struct Print {
    ExprPtr message;
};

// BEGIN TRY statements END TRY BEGIN CATCH statements END CATCH
struct TryCatch {
    std::vector<std::shared_ptr<Statement>> tryStatements;
    std::vector<std::shared_ptr<Statement>> catchStatements;
};

// RAISERROR (message, severity, state [, argument ...]) [WITH option ...]
struct RaiseError {
    ExprPtr message;
    ExprPtr severity;
    ExprPtr state;
    std::vector<ExprPtr> arguments;
};

// THROW number, message, state; or THROW alone inside CATCH, which raises the caught error
struct Throw {
    ExprPtr number; // null: rethrow
    ExprPtr message;
    ExprPtr state;
};

// ---- Maintenance statements: parsed here, carried out by the maintenance executor ----

// DBCC CHECKDB [ ( 'name' | name | id ) ] [WITH options]
struct DbccCheckDb {
    std::optional<std::string> database; // unset: the current database
    std::vector<std::string> options;    // upper-cased WITH options
};

// One WITH option of BACKUP or RESTORE: INIT, FORMAT, CHECKSUM, STATS = 10, FILE = 2, REPLACE,
// MOVE 'logical' TO 'physical'.
struct BackupOption {
    std::string name;  // upper-cased
    std::string value; // STATS/FILE value as written, MOVE's logical name
    std::string moveTo;
};

struct BackupDatabase {
    std::string database;
    std::string disk;
    std::vector<BackupOption> options;
};

enum class RestoreKind { Database, VerifyOnly, FileListOnly, HeaderOnly };

struct RestoreStatement {
    RestoreKind kind = RestoreKind::Database;
    std::string database; // RESTORE DATABASE only
    std::string disk;
    std::vector<BackupOption> options;
};

enum class DatabaseStateChange { Offline, Online };
enum class Termination { None, RollbackImmediate, NoWait };

struct AlterDatabaseSetState {
    std::string database;
    DatabaseStateChange state = DatabaseStateChange::Online;
    Termination termination = Termination::None;
};

// EXEC[UTE] procedure arg, ... with positional or @name = value arguments.
struct ExecArgument {
    std::string name; // without @, empty for a positional argument
    ExprPtr value;
    bool output = false; // @variable OUTPUT: the procedure may set the variable
};

struct Execute {
    ObjectName procedure;
    std::vector<ExecArgument> arguments;
};

using StatementBody =
    std::variant<SelectStatement, Insert, Update, Delete, CreateTable, CreateIndex, DropTable, Use,
                 CreateDatabase, CreateLogin, DropDatabase, SetOption, BeginTransaction,
                 CommitTransaction, RollbackTransaction, SaveTransaction, WaitForDelay, Kill, If,
                 DbccCheckDb, BackupDatabase, RestoreStatement, AlterDatabaseSetState, Execute,
                 Declare, SetVariable, Block, While, Break, Continue, Print, TryCatch, RaiseError,
                 Throw>;

struct Statement {
    StatementBody body;
    SourcePos pos;
};

} // namespace standin::sql
