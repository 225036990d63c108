#pragma once

#include <string>

namespace standin::sql {

// Where a token starts in the batch; lines count from 1 as SQL Server reports them.
struct SourcePos {
    int offset = 0;
    int line = 1;
};

enum class TokenKind {
    Word,           // a plain identifier or keyword: compared case-insensitively
    QuotedName,     // [bracketed] or "double-quoted": never a keyword
    Integer,        // 123
    Decimal,        // 1.5, .5, 1.
    Float,          // 1e5, 1.5E-3
    String,         // 'text' or N'text'; text holds the content with '' undone
    Variable,       // @name
    SystemVariable, // @@NAME
    Symbol,         // ( ) , . ; = <> != < > <= >= + - * / % ~ !< !>
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text; // names unquoted, strings decoded, symbols as written
    std::string raw;  // as written in the batch: quoted in error messages
    bool national = false;
    SourcePos pos;

    bool isSymbol(const char* symbol) const { return kind == TokenKind::Symbol && text == symbol; }
    // A keyword is a plain word; [select] is a name, never the keyword.
    bool isKeyword(const char* keyword) const;
};

} // namespace standin::sql
