#include "sql/Lexer.h"

#include "common/AsciiCase.h"
#include "common/Messages.h"
#include "common/Utf8.h"

#include <cctype>

namespace standin::sql {

namespace {

// SQL Server's limit on the length of a name, in characters.
constexpr size_t kMaxIdentifierLength = 128;

bool isWordStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80;
}
bool isWordPart(unsigned char c) {
    return isWordStart(c) || std::isdigit(c) || c == '$' || c == '@';
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    std::vector<Token> run() {
        std::vector<Token> tokens;
        while (true) {
            skipBlanksAndComments();
            Token token = next();
            bool done = token.kind == TokenKind::End;
            tokens.push_back(std::move(token));
            if (done)
                return tokens;
        }
    }

private:
    char peek(size_t ahead = 0) const {
        return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
    }
    bool atEnd() const { return at_ >= text_.size(); }

    void advance() {
        if (text_[at_] == '\n')
            ++line_;
        ++at_;
    }

    void skipBlanksAndComments() {
        while (!atEnd()) {
            unsigned char c = static_cast<unsigned char>(peek());
            if (std::isspace(c)) {
                advance();
            } else if (c == '-' && peek(1) == '-') {
                while (!atEnd() && peek() != '\n')
                    advance();
            } else if (c == '/' && peek(1) == '*') {
                skipBlockComment();
            } else {
                return;
            }
        }
    }

    // Block comments nest in T-SQL.
    void skipBlockComment() {
        int depth = 0;
        do {
            if (atEnd())
                throw SqlError(msg::missingEndComment());
            if (peek() == '/' && peek(1) == '*') {
                ++depth;
                advance();
                advance();
            } else if (peek() == '*' && peek(1) == '/') {
                --depth;
                advance();
                advance();
            } else {
                advance();
            }
        } while (depth > 0);
    }

    Token next() {
        Token token;
        token.pos = {static_cast<int>(at_), line_};
        size_t start = at_;
        if (atEnd()) {
            token.kind = TokenKind::End;
        } else {
            lexOne(token);
        }
        token.raw = std::string(text_.substr(start, at_ - start));
        if (token.kind == TokenKind::Word || token.kind == TokenKind::QuotedName ||
            token.kind == TokenKind::Variable)
            checkNameLength(token.text);
        return token;
    }

    static void checkNameLength(const std::string& name) {
        if (characterCount(name) > kMaxIdentifierLength)
            throw SqlError(msg::identifierTooLong(name, kMaxIdentifierLength));
    }

    void lexOne(Token& token) {
        unsigned char c = static_cast<unsigned char>(peek());
        if ((c == 'N' || c == 'n') && peek(1) == '\'') {
            advance();
            token.national = true;
            lexQuoted(token, '\'', TokenKind::String);
        } else if (c == '\'') {
            lexQuoted(token, '\'', TokenKind::String);
        } else if (c == '[') {
            lexQuoted(token, ']', TokenKind::QuotedName);
        } else if (c == '"') {
            lexQuoted(token, '"', TokenKind::QuotedName);
        } else if (c == '@') {
            lexVariable(token);
        } else if (std::isdigit(c) ||
                   (c == '.' && std::isdigit(static_cast<unsigned char>(peek(1))))) {
            lexNumber(token);
        } else if (isWordStart(c)) {
            token.kind = TokenKind::Word;
            while (!atEnd() && isWordPart(static_cast<unsigned char>(peek())))
                token.text += peek(), advance();
        } else {
            lexSymbol(token);
        }
    }

    // The closing quote doubled stands for itself: 'it''s', [a]]b].
    void lexQuoted(Token& token, char close, TokenKind kind) {
        token.kind = kind;
        size_t contentStart = at_ + 1;
        advance(); // the opening quote
        while (true) {
            if (atEnd()) {
                std::string_view content = text_.substr(contentStart);
                throw SqlError(msg::unclosedQuotation(std::string(content)));
            }
            char c = peek();
            advance();
            if (c == close) {
                if (peek() != close)
                    return;
                advance();
            }
            token.text += c;
        }
    }

    void lexVariable(Token& token) {
        advance();
        token.kind = TokenKind::Variable;
        if (peek() == '@') {
            advance();
            token.kind = TokenKind::SystemVariable;
        }
        while (!atEnd() && isWordPart(static_cast<unsigned char>(peek())))
            token.text += peek(), advance();
    }

    void lexNumber(Token& token) {
        token.kind = TokenKind::Integer;
        auto digits = [&] {
            while (std::isdigit(static_cast<unsigned char>(peek())))
                token.text += peek(), advance();
        };
        digits();
        if (peek() == '.') {
            token.kind = TokenKind::Decimal;
            token.text += peek(), advance();
            digits();
        }
        bool signedExponent =
            (peek(1) == '+' || peek(1) == '-') && std::isdigit(static_cast<unsigned char>(peek(2)));
        if ((peek() == 'e' || peek() == 'E') &&
            (std::isdigit(static_cast<unsigned char>(peek(1))) || signedExponent)) {
            token.kind = TokenKind::Float;
            token.text += peek(), advance();
            if (signedExponent)
                token.text += peek(), advance();
            digits();
        }
    }

    void lexSymbol(Token& token) {
        static const char* const twoCharacter[] = {"<>", "!=", "<=", ">=", "!<", "!>"};
        token.kind = TokenKind::Symbol;
        for (const char* symbol : twoCharacter) {
            if (peek() == symbol[0] && peek(1) == symbol[1]) {
                token.text = symbol;
                advance();
                advance();
                return;
            }
        }
        token.text = std::string(1, peek());
        advance();
    }

    std::string_view text_;
    size_t at_ = 0;
    int line_ = 1;
};

} // namespace

bool Token::isKeyword(const char* keyword) const {
    return kind == TokenKind::Word && equalIgnoringAsciiCase(text, keyword);
}

std::vector<Token> tokenize(std::string_view batch) {
    return Lexer(batch).run();
}

} // namespace standin::sql
