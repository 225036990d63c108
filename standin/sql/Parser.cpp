#include "sql/Parser.h"

#include "common/AsciiCase.h"
#include "common/Messages.h"
#include "common/Utf8.h"
#include "sql/Lexer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <span>
#include <string_view>

namespace standin::sql {

namespace {

// Words T-SQL reserves: never an alias or a bare name, and error 156 names them.
// Sorted, for a binary search.
bool isReserved(const Token& token) {
    static const char* const reserved[] = {
        "ADD",        "ALL",        "ALTER",    "AND",     "ANY",         "AS",        "ASC",
        "BACKUP",     "BEGIN",      "BETWEEN",  "BREAK",   "BY",          "CASCADE",   "CASE",
        "CHECK",      "CHECKPOINT", "CLOSE",    "COLLATE", "COLUMN",      "COMMIT",    "CONSTRAINT",
        "CONTINUE",   "CREATE",     "CROSS",    "CURRENT", "CURSOR",      "DATABASE",  "DBCC",
        "DEALLOCATE", "DECLARE",    "DEFAULT",  "DELETE",  "DESC",        "DISK",      "DISTINCT",
        "DROP",       "ELSE",       "END",      "ESCAPE",  "EXCEPT",      "EXEC",      "EXECUTE",
        "EXISTS",     "EXIT",       "FETCH",    "FILE",    "FOR",         "FOREIGN",   "FROM",
        "FULL",       "FUNCTION",   "GOTO",     "GRANT",   "GROUP",       "HAVING",    "IDENTITY",
        "IF",         "IN",         "INDEX",    "INNER",   "INSERT",      "INTERSECT", "INTO",
        "IS",         "JOIN",       "KEY",      "KILL",    "LEFT",        "LIKE",      "NOCHECK",
        "NOT",        "NULL",       "OF",       "OFF",     "ON",          "OPEN",      "OR",
        "ORDER",      "OUTER",      "PRIMARY",  "PRINT",   "PROC",        "PROCEDURE", "RESTORE",
        "RETURN",     "RIGHT",      "ROLLBACK", "SAVE",    "SELECT",      "SET",       "TABLE",
        "THEN",       "TO",         "TOP",      "TRAN",    "TRANSACTION", "TRUNCATE",  "UNION",
        "UNIQUE",     "UPDATE",     "USE",      "VALUES",  "VIEW",        "WAITFOR",   "WHEN",
        "WHERE",      "WHILE",      "WITH"};
    if (token.kind != TokenKind::Word || token.text.size() > 16)
        return false;
    std::string word = asciiUpper(token.text);
    return std::binary_search(
        std::begin(reserved), std::end(reserved), word,
        [](const auto& a, const auto& b) { return std::string_view(a) < std::string_view(b); });
}

// Deeper nesting than this is refused rather than risking the server's stack.
constexpr int kMaxNesting = 200;

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::vector<Statement> batch() {
        std::vector<Statement> statements;
        while (true) {
            while (accept(";")) {
            }
            if (peek().kind == TokenKind::End)
                return statements;
            statements.push_back(statement(statements.empty()));
        }
    }

private:
    // Counts the nesting of expressions and statements while one is being parsed.
    class NestingGuard {
    public:
        explicit NestingGuard(Parser& parser) : parser_(parser) {
            if (++parser_.depth_ > kMaxNesting)
                throw SqlError(msg::nestedTooDeeply());
        }
        ~NestingGuard() { --parser_.depth_; }
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;

    private:
        Parser& parser_;
    };

    // ---- token access ----

    const Token& peek(size_t ahead = 0) const {
        return tokens_[std::min(at_ + ahead, tokens_.size() - 1)];
    }
    const Token& take() {
        const Token& token = peek();
        if (at_ < tokens_.size() - 1)
            ++at_;
        return token;
    }
    bool accept(const char* symbol) {
        if (!peek().isSymbol(symbol))
            return false;
        take();
        return true;
    }
    bool acceptKeyword(const char* keyword) {
        if (!peek().isKeyword(keyword))
            return false;
        take();
        return true;
    }
    void expect(const char* symbol) {
        if (!accept(symbol))
            fail();
    }
    void expectKeyword(const char* keyword) {
        if (!acceptKeyword(keyword))
            fail();
    }

    [[noreturn]] void fail() const {
        const Token& token = peek();
        const Token& shown = token.kind == TokenKind::End && at_ > 0 ? tokens_[at_ - 1] : token;
        const bool reserved = token.kind != TokenKind::End && isReserved(token);
        SqlMessage message = msg::syntaxError(reserved ? token.raw : shown.raw, reserved);
        message.line = shown.pos.line;
        throw SqlError(message);
    }

    bool isName(const Token& token) const {
        return token.kind == TokenKind::QuotedName ||
               (token.kind == TokenKind::Word && !isReserved(token));
    }
    std::string name() {
        if (!isName(peek()))
            fail();
        return take().text;
    }

    ObjectName objectName() {
        ObjectName result;
        result.pos = peek().pos;
        if (peek().kind == TokenKind::Variable) { // a table variable
            result.parts.push_back("@" + take().text);
            result.written = result.parts.front();
            return result;
        }
        result.parts.push_back(name());
        while (peek().isSymbol(".") && result.parts.size() < 4) {
            take();
            if (peek().isSymbol(".")) {
                result.parts.emplace_back(); // db..object
                continue;
            }
            result.parts.push_back(name());
        }
        result.written = joinedName(result.parts);
        return result;
    }

    // A database name: an identifier, [quoted] or a plain word.
    std::string databaseName() { return name(); }

    std::string stringLiteral() {
        if (peek().kind != TokenKind::String)
            fail();
        return take().text;
    }

    std::int64_t integer() {
        bool negative = accept("-");
        if (peek().kind != TokenKind::Integer)
            fail();
        const std::string& text = take().text;
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            fail();
        return negative ? -value : value;
    }

    // ---- statements ----

    Statement statement(bool firstInBatch) {
        NestingGuard guard(*this);
        Statement result;
        result.pos = peek().pos;
        result.body = statementBody(firstInBatch);
        return result;
    }

    // The keyword that starts each kind of statement and how the rest is read. The one list
    // both reading a statement and finding where one ends use.
    struct StatementStart {
        const char* keyword;
        StatementBody (*parse)(Parser& parser);
    };
    static std::span<const StatementStart> statementStarts() {
        static const StatementStart starts[] = {
            {"SELECT",
             [](Parser& p) -> StatementBody {
                 return p.select();
             }},
            {"WITH",
             [](Parser& p) -> StatementBody {
                 return p.withSelect();
             }},
            {"INSERT",
             [](Parser& p) -> StatementBody {
                 return p.insert();
             }},
            {"UPDATE",
             [](Parser& p) -> StatementBody {
                 return p.update();
             }},
            {"DELETE",
             [](Parser& p) -> StatementBody {
                 return p.deleteStatement();
             }},
            {"CREATE",
             [](Parser& p) -> StatementBody {
                 return p.create();
             }},
            {"DROP",
             [](Parser& p) -> StatementBody {
                 return p.drop();
             }},
            {"USE",
             [](Parser& p) -> StatementBody {
                 return p.use();
             }},
            {"SET",
             [](Parser& p) -> StatementBody {
                 if (p.peek(1).kind == TokenKind::Variable)
                     return p.setVariable();
                 return p.setOption();
             }},
            {"DECLARE",
             [](Parser& p) -> StatementBody {
                 return p.declare();
             }},
            {"BEGIN",
             [](Parser& p) -> StatementBody {
                 if (p.peek(1).isKeyword("TRAN") || p.peek(1).isKeyword("TRANSACTION"))
                     return p.beginTransaction();
                 if (p.peek(1).isKeyword("TRY"))
                     return p.tryCatch();
                 return p.block();
             }},
            {"RAISERROR",
             [](Parser& p) -> StatementBody {
                 return p.raiseError();
             }},
            {"THROW",
             [](Parser& p) -> StatementBody {
                 return p.throwStatement();
             }},
            {"WHILE",
             [](Parser& p) -> StatementBody {
                 return p.whileStatement();
             }},
            {"BREAK",
             [](Parser& p) -> StatementBody {
                 p.take();
                 return Break{};
             }},
            {"CONTINUE",
             [](Parser& p) -> StatementBody {
                 p.take();
                 return Continue{};
             }},
            {"PRINT",
             [](Parser& p) -> StatementBody {
                 p.take();
                 return Print{p.expression()};
             }},
            {"COMMIT",
             [](Parser& p) -> StatementBody {
                 return p.commitTransaction();
             }},
            {"ROLLBACK",
             [](Parser& p) -> StatementBody {
                 return p.rollbackTransaction();
             }},
            {"SAVE",
             [](Parser& p) -> StatementBody {
                 return p.saveTransaction();
             }},
            {"WAITFOR",
             [](Parser& p) -> StatementBody {
                 return p.waitFor();
             }},
            {"KILL",
             [](Parser& p) -> StatementBody {
                 return p.kill();
             }},
            {"IF",
             [](Parser& p) -> StatementBody {
                 return p.ifStatement();
             }},
            {"DBCC",
             [](Parser& p) -> StatementBody {
                 return p.dbcc();
             }},
            {"BACKUP",
             [](Parser& p) -> StatementBody {
                 return p.backup();
             }},
            {"RESTORE",
             [](Parser& p) -> StatementBody {
                 return p.restore();
             }},
            {"ALTER",
             [](Parser& p) -> StatementBody {
                 return p.alterDatabase();
             }},
            {"EXEC",
             [](Parser& p) -> StatementBody {
                 return p.execKeyword();
             }},
            {"EXECUTE",
             [](Parser& p) -> StatementBody {
                 return p.execKeyword();
             }},
        };
        return starts;
    }

    static const StatementStart* statementStartOf(const Token& token) {
        for (const StatementStart& start : statementStarts())
            if (token.isKeyword(start.keyword))
                return &start;
        return nullptr;
    }

    StatementBody statementBody(bool firstInBatch) {
        const Token& token = peek();
        if (const StatementStart* start = statementStartOf(token))
            return start->parse(*this);
        // The first statement of a batch may name a procedure without EXEC.
        if (firstInBatch && isName(token))
            return execute();
        fail();
    }

    Use use() {
        take();
        return Use{databaseName()};
    }

    CommitTransaction commitTransaction() {
        take();
        transactionTail();
        return CommitTransaction{};
    }

    RollbackTransaction rollbackTransaction() {
        take();
        return RollbackTransaction{transactionTail()};
    }

    SaveTransaction saveTransaction() {
        take();
        if (!acceptKeyword("TRAN") && !acceptKeyword("TRANSACTION"))
            fail();
        TransactionName name = transactionName();
        if (name.text.empty())
            fail();
        return SaveTransaction{name};
    }

    Kill kill() {
        take();
        return Kill{integer()};
    }

    Execute execKeyword() {
        take();
        return execute();
    }

    // ---- SELECT ----

    // A query: SELECT ... with the queries UNION adds, then ORDER BY for the whole. Queries
    // nest in derived tables and WITH, so they count towards the nesting limit as
    // expressions do.
    SelectStatement select() {
        NestingGuard guard(*this);
        SelectStatement result = selectCore();
        while (acceptKeyword("UNION")) {
            UnionPart part;
            part.all = acceptKeyword("ALL");
            part.select = std::make_shared<SelectStatement>(selectCore());
            result.unions.push_back(std::move(part));
        }
        if (acceptKeyword("ORDER")) {
            expectKeyword("BY");
            result.orderBy = orderItems();
            pageOf(result);
        }
        return result;
    }

    // OFFSET n {ROW | ROWS} [FETCH {FIRST | NEXT} m {ROW | ROWS} ONLY]
    void pageOf(SelectStatement& select) {
        if (!acceptKeyword("OFFSET"))
            return;
        select.offset = expression();
        if (!acceptKeyword("ROWS"))
            expectKeyword("ROW");
        if (!acceptKeyword("FETCH"))
            return;
        if (!acceptKeyword("NEXT"))
            expectKeyword("FIRST");
        select.fetch = expression();
        if (!acceptKeyword("ROWS"))
            expectKeyword("ROW");
        expectKeyword("ONLY");
    }

    std::vector<OrderItem> orderItems() {
        std::vector<OrderItem> items;
        do {
            OrderItem item;
            item.expr = expression();
            if (acceptKeyword("DESC"))
                item.descending = true;
            else
                acceptKeyword("ASC");
            items.push_back(std::move(item));
        } while (accept(","));
        return items;
    }

    // WITH name [(columns)] AS (query), ... SELECT ...
    SelectStatement withSelect() {
        expectKeyword("WITH");
        std::vector<CommonTable> tables;
        do {
            CommonTable table;
            table.name = name();
            if (accept("(")) {
                do {
                    table.columns.push_back(name());
                } while (accept(","));
                expect(")");
            }
            expectKeyword("AS");
            expect("(");
            table.select = std::make_shared<SelectStatement>(select());
            expect(")");
            tables.push_back(std::move(table));
        } while (accept(","));
        SelectStatement result = select();
        result.with = std::move(tables);
        return result;
    }

    SelectStatement selectCore() {
        expectKeyword("SELECT");
        SelectStatement result;
        if (acceptKeyword("DISTINCT"))
            result.distinct = true;
        else
            acceptKeyword("ALL");
        if (acceptKeyword("TOP")) {
            bool parenthesized = accept("(");
            result.top = integer();
            if (parenthesized)
                expect(")");
        }
        do {
            result.items.push_back(selectItem());
        } while (accept(","));
        if (acceptKeyword("INTO"))
            result.into = objectName();
        if (acceptKeyword("FROM")) {
            result.from = tableRef();
            while (auto kind = joinKind())
                result.joins.push_back(join(*kind));
        }
        if (acceptKeyword("WHERE"))
            result.where = expression();
        if (acceptKeyword("GROUP")) {
            expectKeyword("BY");
            do {
                result.groupBy.push_back(expression());
            } while (accept(","));
        }
        if (acceptKeyword("HAVING"))
            result.having = expression();
        return result;
    }

    // A table by name, a table-valued function called by name(arguments), or (SELECT ...)
    // alias.
    TableRef tableRef() {
        TableRef table;
        if (accept("(")) {
            table.derived = std::make_shared<SelectStatement>(select());
            expect(")");
            table.alias = optionalAlias();
            if (table.alias.empty())
                fail();
            return table;
        }
        table.name = objectName();
        if (accept("(")) {
            table.called = true;
            if (!accept(")")) {
                do {
                    table.arguments.push_back(expression());
                } while (accept(","));
                expect(")");
            }
        }
        table.alias = optionalAlias();
        return table;
    }

    std::optional<JoinKind> joinKind() {
        if (acceptKeyword("JOIN"))
            return JoinKind::Inner;
        if (acceptKeyword("INNER")) {
            expectKeyword("JOIN");
            return JoinKind::Inner;
        }
        if (acceptKeyword("LEFT")) {
            acceptKeyword("OUTER");
            expectKeyword("JOIN");
            return JoinKind::Left;
        }
        return std::nullopt;
    }

    Join join(JoinKind kind) {
        Join result{kind, tableRef(), nullptr};
        expectKeyword("ON");
        result.on = expression();
        return result;
    }

    std::string optionalAlias() {
        if (acceptKeyword("AS")) {
            if (peek().kind == TokenKind::String)
                return take().text;
            return name();
        }
        if (isName(peek()) || peek().kind == TokenKind::String) {
            // A string after an expression is an alias only in the select list; callers
            // that cannot take one never reach here with a string.
            return take().text;
        }
        return {};
    }

    SelectItem selectItem() {
        SelectItem item;
        if (accept("*"))
            return item;
        if (isName(peek()) && peek(1).isSymbol(".") && peek(2).isSymbol("*")) {
            item.starOf = take().text;
            take();
            take();
            return item;
        }
        // @variable = expression: the value goes to the variable, not to the client
        if (peek().kind == TokenKind::Variable && peek(1).isSymbol("=")) {
            item.assignTo = take().text;
            take();
            item.expr = expression();
            return item;
        }
        // alias = expression
        if (isName(peek()) && peek(1).isSymbol("=")) {
            item.alias = take().text;
            take();
            size_t start = at_;
            item.expr = expression();
            item.written = writtenSince(start);
            return item;
        }
        size_t start = at_;
        item.expr = expression();
        item.written = writtenSince(start);
        item.alias = optionalAlias();
        return item;
    }

    std::string writtenSince(size_t start) const {
        std::string text;
        for (size_t i = start; i < at_; ++i)
            text += tokens_[i].raw;
        return text;
    }

    // ---- expressions, loosest binding first ----

    ExprPtr expression() {
        NestingGuard guard(*this);
        return orExpression();
    }

    ExprPtr binary(std::string op, ExprPtr left, ExprPtr right, SourcePos pos) {
        auto node = std::make_unique<Expr>();
        node->kind = ExprKind::Binary;
        node->op = std::move(op);
        node->pos = pos;
        node->args.push_back(std::move(left));
        node->args.push_back(std::move(right));
        return node;
    }

    ExprPtr orExpression() {
        ExprPtr left = andExpression();
        while (peek().isKeyword("OR")) {
            SourcePos pos = take().pos;
            left = binary("OR", std::move(left), andExpression(), pos);
        }
        return left;
    }

    ExprPtr andExpression() {
        ExprPtr left = notExpression();
        while (peek().isKeyword("AND")) {
            SourcePos pos = take().pos;
            left = binary("AND", std::move(left), notExpression(), pos);
        }
        return left;
    }

    ExprPtr notExpression() {
        NestingGuard guard(*this);
        if (peek().isKeyword("NOT")) {
            auto node = std::make_unique<Expr>();
            node->kind = ExprKind::Unary;
            node->op = "NOT";
            node->pos = take().pos;
            node->args.push_back(notExpression());
            return node;
        }
        return predicate();
    }

    ExprPtr predicate() {
        if (peek().isKeyword("EXISTS")) {
            auto node = std::make_unique<Expr>();
            node->kind = ExprKind::Exists;
            node->pos = take().pos;
            node->subquery = parenthesizedSelect();
            return node;
        }
        ExprPtr left = additive();
        static const char* const comparisons[] = {"<>", "!=", "<=", ">=", "!<",
                                                  "!>", "=",  "<",  ">"};
        for (const char* op : comparisons) {
            if (peek().isSymbol(op)) {
                SourcePos pos = take().pos;
                return binary(canonicalComparison(op), std::move(left), additive(), pos);
            }
        }
        if (peek().isKeyword("IS")) {
            auto node = std::make_unique<Expr>();
            node->kind = ExprKind::IsNull;
            node->pos = take().pos;
            node->negated = acceptKeyword("NOT");
            expectKeyword("NULL");
            node->args.push_back(std::move(left));
            return node;
        }
        bool negated = false;
        if (peek().isKeyword("NOT") && (peek(1).isKeyword("IN") || peek(1).isKeyword("LIKE") ||
                                        peek(1).isKeyword("BETWEEN"))) {
            take();
            negated = true;
        }
        if (peek().isKeyword("IN"))
            return inPredicate(std::move(left), negated);
        if (peek().isKeyword("LIKE"))
            return likePredicate(std::move(left), negated);
        if (peek().isKeyword("BETWEEN"))
            return betweenPredicate(std::move(left), negated);
        return left;
    }

    static std::string canonicalComparison(const std::string& op) {
        if (op == "!=")
            return "<>";
        if (op == "!<")
            return ">=";
        if (op == "!>")
            return "<=";
        return op;
    }

    ExprPtr inPredicate(ExprPtr left, bool negated) {
        auto node = std::make_unique<Expr>();
        node->pos = take().pos;
        node->negated = negated;
        node->args.push_back(std::move(left));
        expect("(");
        if (peek().isKeyword("SELECT")) {
            node->kind = ExprKind::InSubquery;
            node->subquery = std::make_shared<SelectStatement>(select());
        } else {
            node->kind = ExprKind::InList;
            do {
                node->args.push_back(expression());
            } while (accept(","));
        }
        expect(")");
        return node;
    }

    ExprPtr likePredicate(ExprPtr left, bool negated) {
        auto node = std::make_unique<Expr>();
        node->kind = ExprKind::Like;
        node->pos = take().pos;
        node->negated = negated;
        node->args.push_back(std::move(left));
        node->args.push_back(additive());
        if (acceptKeyword("ESCAPE"))
            node->args.push_back(additive());
        return node;
    }

    ExprPtr betweenPredicate(ExprPtr left, bool negated) {
        auto node = std::make_unique<Expr>();
        node->kind = ExprKind::Between;
        node->pos = take().pos;
        node->negated = negated;
        node->args.push_back(std::move(left));
        node->args.push_back(additive());
        expectKeyword("AND");
        node->args.push_back(additive());
        return node;
    }

    ExprPtr additive() {
        ExprPtr left = multiplicative();
        while (peek().isSymbol("+") || peek().isSymbol("-") || peek().isSymbol("&") ||
               peek().isSymbol("|") || peek().isSymbol("^")) {
            const Token& op = take();
            left = binary(op.text, std::move(left), multiplicative(), op.pos);
        }
        return left;
    }

    ExprPtr multiplicative() {
        ExprPtr left = unary();
        while (peek().isSymbol("*") || peek().isSymbol("/") || peek().isSymbol("%")) {
            const Token& op = take();
            left = binary(op.text, std::move(left), unary(), op.pos);
        }
        return left;
    }

    ExprPtr unary() {
        NestingGuard guard(*this);
        if (peek().isSymbol("-") || peek().isSymbol("+") || peek().isSymbol("~")) {
            auto node = std::make_unique<Expr>();
            node->kind = ExprKind::Unary;
            node->op = peek().text;
            node->pos = take().pos;
            node->args.push_back(unary());
            return node;
        }
        return primary();
    }

    std::shared_ptr<SelectStatement> parenthesizedSelect() {
        expect("(");
        auto query = std::make_shared<SelectStatement>(select());
        expect(")");
        return query;
    }

    ExprPtr primary() {
        const Token& token = peek();
        auto node = std::make_unique<Expr>();
        node->pos = token.pos;
        switch (token.kind) {
        case TokenKind::Integer:
        case TokenKind::Decimal:
        case TokenKind::Float:
        case TokenKind::String:
            node->kind = ExprKind::Literal;
            node->literalKind = token.kind == TokenKind::Integer   ? LiteralKind::Integer
                                : token.kind == TokenKind::Decimal ? LiteralKind::Decimal
                                : token.kind == TokenKind::Float   ? LiteralKind::Float
                                                                   : LiteralKind::String;
            node->text = token.text;
            node->national = token.national;
            take();
            return node;
        case TokenKind::SystemVariable:
            node->kind = ExprKind::SystemVariable;
            node->op = asciiUpper(take().text);
            return node;
        case TokenKind::Variable:
            node->kind = ExprKind::Variable;
            node->op = take().text;
            return node;
        default:
            break;
        }
        if (token.isKeyword("NULL")) {
            take();
            node->kind = ExprKind::Null;
            return node;
        }
        if (token.isKeyword("CASE"))
            return caseExpression();
        if ((token.isKeyword("CAST") || token.isKeyword("CONVERT")) && peek(1).isSymbol("("))
            return conversion();
        if (token.isSymbol("(")) {
            take();
            if (peek().isKeyword("SELECT")) {
                node->kind = ExprKind::Subquery;
                node->subquery = std::make_shared<SelectStatement>(select());
                expect(")");
                return node;
            }
            ExprPtr inner = expression();
            expect(")");
            return inner;
        }
        bool functionName =
            token.kind == TokenKind::Word && peek(1).isSymbol("(") &&
            (!isReserved(token) || token.isKeyword("LEFT") || token.isKeyword("RIGHT"));
        if (functionName)
            return functionCall();
        if (!isName(token))
            fail();
        node->kind = ExprKind::Column;
        node->name.push_back(take().text);
        while (peek().isSymbol(".") && node->name.size() < 4) {
            take();
            node->name.push_back(name());
        }
        return node;
    }

    ExprPtr caseExpression() {
        auto node = std::make_unique<Expr>();
        node->kind = ExprKind::Case;
        node->pos = take().pos;
        if (!peek().isKeyword("WHEN")) {
            node->hasInput = true;
            node->args.push_back(expression());
        }
        do {
            expectKeyword("WHEN");
            node->args.push_back(expression());
            expectKeyword("THEN");
            node->args.push_back(expression());
        } while (peek().isKeyword("WHEN"));
        if (acceptKeyword("ELSE")) {
            node->hasElse = true;
            node->args.push_back(expression());
        }
        expectKeyword("END");
        return node;
    }

    // CAST(value AS type) and CONVERT(type, value[, style]); the style is read and left
    // alone, as the stand-in writes one form of each type.
    ExprPtr conversion() {
        auto node = std::make_unique<Expr>();
        node->kind = ExprKind::Cast;
        node->pos = peek().pos;
        bool cast = take().isKeyword("CAST");
        expect("(");
        if (cast) {
            node->args.push_back(expression());
            expectKeyword("AS");
            node->castType = typeSpec();
        } else {
            node->castType = typeSpec();
            expect(",");
            node->args.push_back(expression());
            if (accept(","))
                node->args.push_back(expression());
        }
        expect(")");
        return node;
    }

    ExprPtr functionCall() {
        auto node = std::make_unique<Expr>();
        node->kind = ExprKind::Function;
        node->pos = peek().pos;
        node->op = asciiUpper(take().text);
        expect("(");
        if (accept(")")) {
            node->over = window();
            return node;
        }
        if (accept("*")) {
            node->starArgument = true;
            expect(")");
            node->over = window();
            return node;
        }
        if (acceptKeyword("DISTINCT"))
            node->distinct = true;
        else
            acceptKeyword("ALL");
        do {
            node->args.push_back(expression());
        } while (accept(","));
        expect(")");
        node->over = window();
        return node;
    }

    // OVER ([PARTITION BY expressions] [ORDER BY items]) after a function; null without OVER.
    std::shared_ptr<WindowSpec> window() {
        if (!acceptKeyword("OVER"))
            return nullptr;
        auto window = std::make_shared<WindowSpec>();
        expect("(");
        if (acceptKeyword("PARTITION")) {
            expectKeyword("BY");
            do {
                window->partitionBy.push_back(expression());
            } while (accept(","));
        }
        if (acceptKeyword("ORDER")) {
            expectKeyword("BY");
            window->orderBy = orderItems();
        }
        if (peek().isKeyword("ROWS") || peek().isKeyword("RANGE")) {
            WindowFrame frame;
            frame.range = take().isKeyword("RANGE");
            if (acceptKeyword("BETWEEN")) {
                frame.start = frameBound();
                expectKeyword("AND");
                frame.end = frameBound();
            } else {
                frame.start = frameBound();
            }
            window->frame = frame;
        }
        expect(")");
        return window;
    }

    FrameBound frameBound() {
        using Kind = FrameBound::Kind;
        if (acceptKeyword("CURRENT")) {
            expectKeyword("ROW");
            return {Kind::CurrentRow, 0};
        }
        if (acceptKeyword("UNBOUNDED")) {
            if (acceptKeyword("PRECEDING"))
                return {Kind::UnboundedPreceding, 0};
            expectKeyword("FOLLOWING");
            return {Kind::UnboundedFollowing, 0};
        }
        const std::int64_t rows = integer();
        if (acceptKeyword("PRECEDING"))
            return {Kind::Preceding, rows};
        expectKeyword("FOLLOWING");
        return {Kind::Following, rows};
    }

    // ---- data changes ----

    Insert insert() {
        expectKeyword("INSERT");
        acceptKeyword("INTO");
        Insert result;
        result.table = objectName();
        if (accept("(")) {
            do {
                result.columns.push_back(name());
            } while (accept(","));
            expect(")");
        }
        if (peek().isKeyword("SELECT")) {
            result.select = std::make_shared<SelectStatement>(select());
            return result;
        }
        expectKeyword("VALUES");
        do {
            expect("(");
            std::vector<ExprPtr> row;
            do {
                row.push_back(expression());
            } while (accept(","));
            expect(")");
            result.rows.push_back(std::move(row));
        } while (accept(","));
        return result;
    }

    Update update() {
        expectKeyword("UPDATE");
        Update result;
        result.table = objectName();
        expectKeyword("SET");
        do {
            Assignment assignment;
            std::vector<std::string> column{name()};
            while (accept("."))
                column.push_back(name());
            assignment.column = column.back();
            expect("=");
            assignment.value = expression();
            result.assignments.push_back(std::move(assignment));
        } while (accept(","));
        result.source = changeSource();
        if (acceptKeyword("WHERE"))
            result.where = expression();
        return result;
    }

    // DELETE [FROM] target [FROM tables] [WHERE ...]
    Delete deleteStatement() {
        expectKeyword("DELETE");
        acceptKeyword("FROM");
        Delete result;
        result.table = objectName();
        result.source = changeSource();
        if (acceptKeyword("WHERE"))
            result.where = expression();
        return result;
    }

    std::optional<ChangeSource> changeSource() {
        if (!acceptKeyword("FROM"))
            return std::nullopt;
        ChangeSource source;
        source.from = tableRef();
        while (auto kind = joinKind())
            source.joins.push_back(join(*kind));
        return source;
    }

    // ---- definitions ----

    StatementBody create() {
        expectKeyword("CREATE");
        if (acceptKeyword("DATABASE"))
            return createDatabase();
        if (acceptKeyword("LOGIN"))
            return createLogin();
        if (acceptKeyword("TABLE"))
            return createTable();
        return createIndex();
    }

    CreateDatabase createDatabase() {
        CreateDatabase result{databaseName(), {}, false};
        if (acceptKeyword("ON")) {
            acceptKeyword("PRIMARY");
            fileSpecs(result.files);
            if (acceptKeyword("LOG")) {
                expectKeyword("ON");
                fileSpecs(result.files);
            }
        }
        if (acceptKeyword("FOR")) {
            expectKeyword("ATTACH");
            result.forAttach = true;
        }
        return result;
    }

    // (NAME = x, FILENAME = '...', SIZE = 8MB, ...)[, (...)]: only FILENAME is kept.
    void fileSpecs(std::vector<std::string>& files) {
        do {
            expect("(");
            do {
                const bool fileName = peek().isKeyword("FILENAME");
                take();
                expect("=");
                if (fileName) {
                    files.push_back(stringLiteral());
                    continue;
                }
                while (!peek().isSymbol(",") && !peek().isSymbol(")") &&
                       peek().kind != TokenKind::End)
                    take();
            } while (accept(","));
            expect(")");
        } while (accept(","));
    }

    CreateLogin createLogin() {
        CreateLogin result;
        result.name = name();
        expectKeyword("WITH");
        expectKeyword("PASSWORD");
        expect("=");
        result.password = stringLiteral();
        while (accept(",")) {
            bool policy = acceptKeyword("CHECK_POLICY");
            if (!policy && !acceptKeyword("CHECK_EXPIRATION"))
                fail();
            expect("=");
            bool on = acceptKeyword("ON");
            if (!on)
                expectKeyword("OFF");
            if (policy)
                result.checkPolicy = on;
        }
        return result;
    }

    CreateIndex createIndex() {
        CreateIndex result;
        result.unique = acceptKeyword("UNIQUE");
        if (!acceptKeyword("CLUSTERED"))
            acceptKeyword("NONCLUSTERED");
        expectKeyword("INDEX");
        result.name = name();
        expectKeyword("ON");
        result.table = objectName();
        expect("(");
        do {
            result.columns.push_back(name());
            if (!acceptKeyword("ASC"))
                acceptKeyword("DESC");
        } while (accept(","));
        expect(")");
        return result;
    }

    CreateTable createTable() {
        CreateTable result;
        result.table = objectName();
        tableBody(result);
        return result;
    }

    // (column definitions and a table's PRIMARY KEY)
    void tableBody(CreateTable& table) {
        expect("(");
        do {
            if (peek().isKeyword("CONSTRAINT") || peek().isKeyword("PRIMARY"))
                tablePrimaryKey(table);
            else
                table.columns.push_back(columnDef());
        } while (accept(","));
        expect(")");
    }

    void tablePrimaryKey(CreateTable& table) {
        if (acceptKeyword("CONSTRAINT"))
            table.primaryKeyName = name();
        expectKeyword("PRIMARY");
        expectKeyword("KEY");
        if (!acceptKeyword("CLUSTERED"))
            acceptKeyword("NONCLUSTERED");
        expect("(");
        do {
            table.primaryKey.push_back(name());
            if (!acceptKeyword("ASC"))
                acceptKeyword("DESC");
        } while (accept(","));
        expect(")");
    }

    TypeSpec typeSpec() {
        TypeSpec type;
        type.pos = peek().pos;
        if (peek().kind != TokenKind::Word && peek().kind != TokenKind::QuotedName)
            fail();
        type.name = asciiLower(take().text);
        if (accept("(")) {
            do {
                if (acceptKeyword("MAX"))
                    type.args.push_back(-1);
                else
                    type.args.push_back(static_cast<int>(integer()));
            } while (accept(","));
            expect(")");
        }
        return type;
    }

    ColumnDef columnDef() {
        ColumnDef column;
        column.name = name();
        column.type = typeSpec();
        while (true) {
            if (acceptKeyword("NULL")) {
                column.nullable = true;
            } else if (peek().isKeyword("NOT") && peek(1).isKeyword("NULL")) {
                take();
                take();
                column.nullable = false;
            } else if (acceptKeyword("CONSTRAINT")) {
                name(); // the constraint's name is not kept
            } else if (acceptKeyword("PRIMARY")) {
                expectKeyword("KEY");
                if (!acceptKeyword("CLUSTERED"))
                    acceptKeyword("NONCLUSTERED");
                column.primaryKey = true;
            } else if (acceptKeyword("UNIQUE")) {
                column.unique = true;
            } else if (acceptKeyword("DEFAULT")) {
                column.defaultValue = unary();
            } else if (acceptKeyword("IDENTITY")) {
                column.identity = IdentitySpec{};
                if (accept("(")) {
                    column.identity->seed = integer();
                    expect(",");
                    column.identity->increment = integer();
                    expect(")");
                }
            } else {
                return column;
            }
        }
    }

    StatementBody drop() {
        expectKeyword("DROP");
        if (acceptKeyword("DATABASE")) {
            DropDatabase result;
            do {
                result.names.push_back(databaseName());
            } while (accept(","));
            return result;
        }
        expectKeyword("TABLE");
        DropTable result;
        if (peek().isKeyword("IF") && peek(1).isKeyword("EXISTS")) {
            take();
            take();
            result.ifExists = true;
        }
        do {
            result.tables.push_back(objectName());
        } while (accept(","));
        return result;
    }

    // ---- session statements ----

    SetVariable setVariable() {
        expectKeyword("SET");
        SetVariable result{take().text, nullptr};
        expect("=");
        result.value = expression();
        return result;
    }

    Declare declare() {
        expectKeyword("DECLARE");
        Declare result;
        do {
            if (peek().kind != TokenKind::Variable)
                fail();
            VariableDeclaration variable{take().text, {}, nullptr, nullptr};
            acceptKeyword("AS");
            if (acceptKeyword("TABLE")) {
                variable.table = std::make_shared<CreateTable>();
                variable.table->table.parts = {"@" + variable.name};
                variable.table->table.written = "@" + variable.name;
                tableBody(*variable.table);
                result.variables.push_back(std::move(variable));
                continue;
            }
            variable.type = typeSpec();
            if (accept("="))
                variable.initial = expression();
            result.variables.push_back(std::move(variable));
        } while (accept(","));
        return result;
    }

    SetOption setOption() {
        expectKeyword("SET");
        SetOption result;
        if (peek().isKeyword("TRANSACTION")) {
            take();
            expectKeyword("ISOLATION");
            expectKeyword("LEVEL");
            result.options.push_back("TRANSACTION ISOLATION LEVEL");
            result.value = isolationLevel();
            return result;
        }
        do {
            if (peek().kind != TokenKind::Word)
                fail();
            result.options.push_back(asciiUpper(take().text));
        } while (accept(","));
        const size_t valueStart = at_;
        result.value = optionValue();
        if (at_ == valueStart + 1)
            result.argument = tokens_[valueStart];
        return result;
    }

    std::string isolationLevel() {
        if (acceptKeyword("READ")) {
            if (acceptKeyword("COMMITTED"))
                return "READ COMMITTED";
            expectKeyword("UNCOMMITTED");
            return "READ UNCOMMITTED";
        }
        if (acceptKeyword("REPEATABLE")) {
            expectKeyword("READ");
            return "REPEATABLE READ";
        }
        if (acceptKeyword("SNAPSHOT"))
            return "SNAPSHOT";
        expectKeyword("SERIALIZABLE");
        return "SERIALIZABLE";
    }

    // Whatever follows the option names up to the next statement: ON, OFF, a number, a word,
    // or several (SET IDENTITY_INSERT t ON).
    std::string optionValue() {
        std::string value;
        while (peek().kind != TokenKind::End && !peek().isSymbol(";") && !startsStatement(peek())) {
            const bool signOnly = value == "-"; // SET LOCK_TIMEOUT -1
            const Token& token = take();
            value += (value.empty() || signOnly ? "" : " ") +
                     (token.kind == TokenKind::Word ? asciiUpper(token.text) : token.text);
        }
        if (value.empty())
            fail();
        return value;
    }

    StatementBody beginTransaction() {
        expectKeyword("BEGIN");
        if (!acceptKeyword("TRAN") && !acceptKeyword("TRANSACTION"))
            fail();
        return BeginTransaction{transactionName()};
    }

    TransactionName transactionTail() {
        if (acceptKeyword("TRAN") || acceptKeyword("TRANSACTION"))
            return transactionName();
        acceptKeyword("WORK");
        return {};
    }

    TransactionName transactionName() {
        if (isName(peek())) {
            std::string name = take().text;
            if (characterCount(name) > kLongestTransactionName)
                throw SqlError(msg::identifierTooLong(name, kLongestTransactionName));
            return {name, false};
        }
        if (peek().kind == TokenKind::Variable)
            return {take().text, true};
        return {};
    }

    WaitForDelay waitFor() {
        expectKeyword("WAITFOR");
        expectKeyword("DELAY");
        WaitForDelay result;
        result.pos = peek().pos;
        result.delay = stringLiteral();
        return result;
    }

    // BEGIN ... END: the statements in between, each on its own.
    Block block() {
        expectKeyword("BEGIN");
        return Block{statementsUntilEnd(nullptr)};
    }

    // Statements up to END, or up to END TRY or END CATCH when `closing` names the word.
    std::vector<std::shared_ptr<Statement>> statementsUntilEnd(const char* closing) {
        std::vector<std::shared_ptr<Statement>> statements;
        while (true) {
            while (accept(";")) {
            }
            if (peek().isKeyword("END") && (!closing || peek(1).isKeyword(closing))) {
                take();
                if (closing)
                    take();
                return statements;
            }
            if (peek().kind == TokenKind::End)
                fail();
            statements.push_back(std::make_shared<Statement>(statement(false)));
        }
    }

    TryCatch tryCatch() {
        TryCatch result;
        expectKeyword("BEGIN");
        expectKeyword("TRY");
        result.tryStatements = statementsUntilEnd("TRY");
        while (accept(";")) {
        }
        expectKeyword("BEGIN");
        expectKeyword("CATCH");
        result.catchStatements = statementsUntilEnd("CATCH");
        return result;
    }

    RaiseError raiseError() {
        expectKeyword("RAISERROR");
        RaiseError result;
        expect("(");
        result.message = expression();
        expect(",");
        result.severity = expression();
        expect(",");
        result.state = expression();
        while (accept(","))
            result.arguments.push_back(expression());
        expect(")");
        if (acceptKeyword("WITH")) // LOG, NOWAIT, SETERROR: nothing for the stand-in to do
            do {
                name();
            } while (accept(","));
        return result;
    }

    Throw throwStatement() {
        take();
        Throw result;
        if (peek().kind == TokenKind::End || peek().isSymbol(";") || startsStatement(peek()))
            return result;
        result.number = expression();
        expect(",");
        result.message = expression();
        expect(",");
        result.state = expression();
        return result;
    }

    While whileStatement() {
        expectKeyword("WHILE");
        While result;
        result.condition = expression();
        result.body = std::make_shared<Statement>(statement(false));
        return result;
    }

    If ifStatement() {
        expectKeyword("IF");
        If result;
        result.condition = expression();
        result.then = std::make_shared<Statement>(statement(false));
        if (acceptKeyword("ELSE"))
            result.otherwise = std::make_shared<Statement>(statement(false));
        return result;
    }

    // ---- maintenance ----

    DbccCheckDb dbcc() {
        expectKeyword("DBCC");
        expectKeyword("CHECKDB");
        DbccCheckDb result;
        if (accept("(")) {
            const Token& token = peek();
            if (token.kind == TokenKind::String || token.kind == TokenKind::Integer)
                result.database = take().text;
            else
                result.database = name();
            while (accept(",")) // NOINDEX and repair options: accepted, not acted on
                take();
            expect(")");
        }
        if (acceptKeyword("WITH")) {
            do {
                if (peek().kind != TokenKind::Word)
                    fail();
                result.options.push_back(asciiUpper(take().text));
            } while (accept(","));
        }
        return result;
    }

    std::string diskTarget() {
        expectKeyword("DISK");
        expect("=");
        return stringLiteral();
    }

    std::vector<BackupOption> backupOptions() {
        std::vector<BackupOption> options;
        if (!acceptKeyword("WITH"))
            return options;
        do {
            options.push_back(backupOption());
        } while (accept(","));
        return options;
    }

    BackupOption backupOption() {
        BackupOption option;
        if (peek().kind != TokenKind::Word)
            fail();
        option.name = asciiUpper(take().text);
        if (option.name == "MOVE") {
            option.value = stringLiteral();
            expectKeyword("TO");
            option.moveTo = stringLiteral();
        } else if (accept("=")) {
            const Token& value = peek();
            if (value.kind != TokenKind::Integer && value.kind != TokenKind::String &&
                !isName(value))
                fail();
            option.value = take().text;
        }
        return option;
    }

    BackupDatabase backup() {
        expectKeyword("BACKUP");
        expectKeyword("DATABASE");
        BackupDatabase result;
        result.database = databaseName();
        expectKeyword("TO");
        result.disk = diskTarget();
        result.options = backupOptions();
        return result;
    }

    RestoreStatement restore() {
        expectKeyword("RESTORE");
        RestoreStatement result;
        if (acceptKeyword("VERIFYONLY")) {
            result.kind = RestoreKind::VerifyOnly;
        } else if (acceptKeyword("FILELISTONLY")) {
            result.kind = RestoreKind::FileListOnly;
        } else if (acceptKeyword("HEADERONLY")) {
            result.kind = RestoreKind::HeaderOnly;
        } else {
            expectKeyword("DATABASE");
            result.database = databaseName();
        }
        expectKeyword("FROM");
        result.disk = diskTarget();
        result.options = backupOptions();
        return result;
    }

    AlterDatabaseSetState alterDatabase() {
        expectKeyword("ALTER");
        expectKeyword("DATABASE");
        AlterDatabaseSetState result;
        result.database = databaseName();
        expectKeyword("SET");
        if (acceptKeyword("OFFLINE"))
            result.state = DatabaseStateChange::Offline;
        else if (acceptKeyword("ONLINE"))
            result.state = DatabaseStateChange::Online;
        else
            fail();
        if (acceptKeyword("WITH")) {
            if (acceptKeyword("ROLLBACK")) {
                expectKeyword("IMMEDIATE");
                result.termination = Termination::RollbackImmediate;
            } else {
                expectKeyword("NO_WAIT");
                result.termination = Termination::NoWait;
            }
        }
        return result;
    }

    Execute execute() {
        Execute result;
        result.procedure = objectName();
        if (peek().kind == TokenKind::End || peek().isSymbol(";") || startsStatement(peek()))
            return result;
        do {
            ExecArgument argument;
            if (peek().kind == TokenKind::Variable && peek(1).isSymbol("=")) {
                argument.name = take().text;
                take();
            }
            argument.value = expression();
            argument.output = acceptKeyword("OUTPUT") || acceptKeyword("OUT");
            result.arguments.push_back(std::move(argument));
        } while (accept(","));
        return result;
    }

    static bool startsStatement(const Token& token) { return statementStartOf(token) != nullptr; }

    std::vector<Token> tokens_;
    size_t at_ = 0;
    int depth_ = 0;
};

} // namespace

std::vector<Statement> parseBatch(std::string_view batch) {
    return Parser(tokenize(batch)).batch();
}

} // namespace standin::sql
