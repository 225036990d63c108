#include "common/CodePage.h"
#include "common/Messages.h"
#include "common/Utf8.h"
#include "engine/values/ScalarFunctions.h"
#include "engine/values/SqliteFunctions.h"
#include "storage/TextCollation.h"

#include <algorithm>
#include <cstdint>
#include <sqlite3.h>
#include <vector>

namespace standin::engine {

namespace {

using Characters = std::u32string;

Characters charactersOf(sqlite3_value* value) {
    std::string text = textArgument(value);
    Characters characters;
    for (size_t at = 0; at < text.size();)
        characters.push_back(storage::nextCodePoint(text, at));
    return characters;
}

std::string utf8Of(const Characters& characters) {
    std::string text;
    for (char32_t c : characters)
        appendUtf8(text, c);
    return text;
}

void giveText(sqlite3_context* context, const Characters& characters) {
    setFunctionResult(context, Value{utf8Of(characters)});
}

Characters folded(Characters characters) {
    for (char32_t& c : characters)
        c = storage::foldCase(c);
    return characters;
}

// Where `find` first occurs in `text` at or after `from`, comparing as the collation does.
size_t findFolded(const Characters& text, const Characters& find, size_t from) {
    return folded(text).find(folded(find), from);
}

// LEFT and RIGHT: a negative count is 536, as SQL Server refuses it.
template <bool fromLeft> void edge(sqlite3_context* context, int count, sqlite3_value** args) {
    if (answeredNull(context, count, args))
        return;
    sqlite3_int64 wanted = sqlite3_value_int64(args[1]);
    if (wanted < 0) {
        raiseSqlError(context, msg::invalidLengthParameter(fromLeft ? "left" : "right"));
        return;
    }
    Characters text = charactersOf(args[0]);
    size_t kept = std::min(text.size(), static_cast<size_t>(wanted));
    giveText(context, fromLeft ? text.substr(0, kept) : text.substr(text.size() - kept));
}

// SUBSTRING(text, start, length): the characters from start that lie within the text; a
// start before the first character still counts towards the length.
void substring(sqlite3_context* context, int count, sqlite3_value** args) {
    if (answeredNull(context, count, args))
        return;
    sqlite3_int64 start = sqlite3_value_int64(args[1]), length = sqlite3_value_int64(args[2]);
    if (length < 0) {
        raiseSqlError(context, msg::invalidLengthParameter("substring"));
        return;
    }
    Characters text = charactersOf(args[0]);
    const auto size = static_cast<sqlite3_int64>(text.size());
    sqlite3_int64 first = std::clamp<sqlite3_int64>(start, 1, size + 1);
    sqlite3_int64 end = std::clamp<sqlite3_int64>(
        start > INT64_MAX - length ? size + 1 : start + length, first, size + 1);
    giveText(context,
             text.substr(static_cast<size_t>(first - 1), static_cast<size_t>(end - first)));
}

void replace(sqlite3_context* context, int count, sqlite3_value** args) {
    if (answeredNull(context, count, args))
        return;
    Characters text = charactersOf(args[0]), find = charactersOf(args[1]);
    Characters replacement = charactersOf(args[2]);
    if (find.empty()) {
        giveText(context, text);
        return;
    }
    Characters result;
    size_t at = 0;
    for (size_t found; (found = findFolded(text, find, at)) != Characters::npos;
         at = found + find.size())
        result += text.substr(at, found - at) + replacement;
    giveText(context, result + text.substr(at));
}

// CHARINDEX(find, text[, start]): 1-based, 0 when absent; a start below 1 searches all.
void charIndex(sqlite3_context* context, int count, sqlite3_value** args) {
    if (answeredNull(context, count, args))
        return;
    Characters find = charactersOf(args[0]), text = charactersOf(args[1]);
    sqlite3_int64 start = count > 2 ? std::max<sqlite3_int64>(sqlite3_value_int64(args[2]), 1) : 1;
    if (find.empty() || start > static_cast<sqlite3_int64>(text.size())) {
        sqlite3_result_int64(context, 0);
        return;
    }
    size_t found = findFolded(text, find, static_cast<size_t>(start - 1));
    sqlite3_result_int64(context, found == Characters::npos ? 0 : found + 1);
}

// STUFF(text, start, length, insert): NULL for a start outside the text or a negative
// length; a NULL insert only deletes.
void stuff(sqlite3_context* context, int, sqlite3_value** args) {
    if (answeredNull(context, 3, args))
        return;
    Characters text = charactersOf(args[0]);
    sqlite3_int64 start = sqlite3_value_int64(args[1]), length = sqlite3_value_int64(args[2]);
    if (start < 1 || start > static_cast<sqlite3_int64>(text.size()) || length < 0) {
        sqlite3_result_null(context);
        return;
    }
    Characters inserted =
        sqlite3_value_type(args[3]) == SQLITE_NULL ? Characters() : charactersOf(args[3]);
    text.replace(static_cast<size_t>(start - 1), static_cast<size_t>(length), inserted);
    giveText(context, text);
}

// REPLICATE(text, times, longest): NULL for a negative count; cut at the result type's length.
void replicate(sqlite3_context* context, int count, sqlite3_value** args) {
    if (answeredNull(context, count, args))
        return;
    sqlite3_int64 times = sqlite3_value_int64(args[1]);
    if (times < 0) {
        sqlite3_result_null(context);
        return;
    }
    Characters unit = charactersOf(args[0]), result;
    const size_t longest = static_cast<size_t>(sqlite3_value_int64(args[2]));
    for (sqlite3_int64 i = 0; i < times && !unit.empty() && result.size() < longest; ++i)
        result += unit;
    giveText(context, result.substr(0, longest));
}

void reverse(sqlite3_context* context, int count, sqlite3_value** args) {
    if (answeredNull(context, count, args))
        return;
    Characters text = charactersOf(args[0]);
    std::reverse(text.begin(), text.end());
    giveText(context, text);
}

// CHAR(code) and NCHAR(code): NULL outside the character set's codes. CHAR reads the code as
// a byte of the server's code page (CHAR(128) is the euro sign).
template <char32_t last> void character(sqlite3_context* context, int count, sqlite3_value** args) {
    if (answeredNull(context, count, args))
        return;
    sqlite3_int64 code = sqlite3_value_int64(args[0]);
    if (code < 0 || code > static_cast<sqlite3_int64>(last)) {
        sqlite3_result_null(context);
        return;
    }
    auto character = static_cast<char32_t>(code);
    if constexpr (last == 0xFF) {
        character = serverCodePageCharacter(static_cast<std::uint8_t>(code));
        // A lead byte of a two-byte code page is no character by itself.
        if (character == 0xFFFF) {
            sqlite3_result_null(context);
            return;
        }
    }
    giveText(context, Characters(1, character));
}

// ASCII and UNICODE: the first character's code, for ASCII its byte in the server's code
// page; NULL for empty text. Beyond the code page ASCII gives '?', the character SQL Server
// substitutes.
template <char32_t last> void firstCode(sqlite3_context* context, int count, sqlite3_value** args) {
    if (answeredNull(context, count, args))
        return;
    Characters text = charactersOf(args[0]);
    if (text.empty()) {
        sqlite3_result_null(context);
        return;
    }
    char32_t code = last == 0xFF ? serverCodePageByte(text.front()) : text.front();
    sqlite3_result_int64(context, code <= last ? code : U'?');
}

// PATINDEX(pattern, text): the first place where the rest of the text matches the pattern
// without its leading %; a pattern without one matches only at the start.
void patIndex(sqlite3_context* context, int count, sqlite3_value** args) {
    if (answeredNull(context, count, args))
        return;
    std::string pattern = textArgument(args[0]), text = textArgument(args[1]);
    const bool anywhere = !pattern.empty() && pattern.front() == '%';
    std::string rest = anywhere ? pattern.substr(1) : pattern;
    size_t position = 1;
    for (size_t at = 0; at <= text.size(); ++position) {
        if (likeMatches(text.substr(at), rest, 0)) {
            sqlite3_result_int64(context, static_cast<sqlite3_int64>(position));
            return;
        }
        if (!anywhere || at == text.size())
            break;
        storage::nextCodePoint(text, at);
    }
    sqlite3_result_int64(context, 0);
}

} // namespace

void registerTextFunctions(sqlite3* db) {
    static const ScalarFunction functions[] = {
        {"tsql_left", 2, edge<true>},
        {"tsql_right", 2, edge<false>},
        {"tsql_substring", 3, substring},
        {"tsql_replace", 3, replace},
        {"tsql_charindex", 2, charIndex},
        {"tsql_charindex", 3, charIndex},
        {"tsql_stuff", 4, stuff},
        {"tsql_replicate", 3, replicate},
        {"tsql_reverse", 1, reverse},
        {"tsql_char", 1, character<0xFF>},
        {"tsql_nchar", 1, character<0xFFFF>},
        {"tsql_ascii", 1, firstCode<0xFF>},
        {"tsql_unicode", 1, firstCode<0x10FFFF>},
        {"tsql_patindex", 2, patIndex},
    };
    registerScalarFunctions(db, functions);
}

} // namespace standin::engine
