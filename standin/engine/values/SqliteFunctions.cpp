#include "engine/values/SqliteFunctions.h"

#include "common/CodePage.h"
#include "common/Messages.h"
#include "common/ValueText.h"
#include "engine/values/DateAndTextSettings.h"
#include "engine/values/DecimalFunctions.h"
#include "engine/values/FileExistsFunction.h"
#include "engine/values/FileSystemTable.h"
#include "engine/values/ScalarFunctions.h"
#include "engine/values/TypeSystem.h"
#include "engine/values/ValueConversion.h"
#include "storage/TextCollation.h"

#include <cmath>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace standin::engine {

namespace {

constexpr char kErrorMarker = '\x01';

// tsql_store(value, type id, length, precision, scale, source) and tsql_cast(...): the
// value converted to the type as a column stores it, or as CAST gives it.
template <Value (*convert)(const Value&, const SqlType&, bool)>
void convertTo(sqlite3_context* context, int, sqlite3_value** args) {
    SqlType type;
    type.id = static_cast<TypeId>(sqlite3_value_int(args[1]));
    type.length = sqlite3_value_int(args[2]);
    type.precision = sqlite3_value_int(args[3]);
    type.scale = sqlite3_value_int(args[4]);
    const auto source = static_cast<ConvertedSource>(sqlite3_value_int(args[5]));
    try {
        // A date and time value comes as the stand-in's own text, which no session setting
        // reads differently.
        std::optional<ActiveDateAndTextSettings> ownText;
        if (source == ConvertedSource::Temporal)
            ownText.emplace(defaultDateAndTextSettings());
        setFunctionResult(context, convert(functionArgument(args[0]), type,
                                           source == ConvertedSource::NationalText));
    } catch (const SqlError& error) {
        raiseSqlError(context, error.message());
    }
}

// DATALENGTH of text, trailing blanks included: national text (second argument 2) two bytes
// a UTF-16 unit, other text its bytes in the server's code page.
void dataLengthFunction(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const std::string text = textArgument(args[0]);
    const bool national = sqlite3_value_int(args[1]) == 2;
    sqlite3_result_int64(context,
                         static_cast<sqlite3_int64>(national ? storage::utf16Length(text) * 2
                                                             : serverCodePageLength(text)));
}

void like(sqlite3_context* context, int count, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    char32_t escape = 0;
    if (count == 3) {
        std::string escapeText = textArgument(args[2]);
        size_t at = 0;
        if (!escapeText.empty())
            escape = storage::nextCodePoint(escapeText, at);
    }
    sqlite3_result_int(context, likeMatches(textArgument(args[1]), textArgument(args[0]), escape));
}

template <std::string (*convert)(std::string_view)>
void changeCase(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    std::string result = convert(textArgument(args[0]));
    sqlite3_result_text(context, result.data(), static_cast<int>(result.size()), SQLITE_TRANSIENT);
}

// LEN: UTF-16 units without the trailing blanks.
void lengthFunction(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    std::string text = textArgument(args[0]);
    text.erase(text.find_last_not_of(' ') + 1);
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(storage::utf16Length(text)));
}

void divide(sqlite3_context* context, sqlite3_value** args, bool modulo) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    bool integers = sqlite3_value_numeric_type(args[0]) == SQLITE_INTEGER &&
                    sqlite3_value_numeric_type(args[1]) == SQLITE_INTEGER;
    if (sqlite3_value_double(args[1]) == 0.0) {
        raiseSqlError(context, msg::divideByZero());
        return;
    }
    if (integers) {
        sqlite3_int64 a = sqlite3_value_int64(args[0]), b = sqlite3_value_int64(args[1]);
        if (b == -1) // avoids the one overflowing case, INT64_MIN / -1
            sqlite3_result_int64(context, modulo ? 0 : -a);
        else
            sqlite3_result_int64(context, modulo ? a % b : a / b);
        return;
    }
    double a = sqlite3_value_double(args[0]), b = sqlite3_value_double(args[1]);
    sqlite3_result_double(context, modulo ? std::fmod(a, b) : a / b);
}

void divideFunction(sqlite3_context* context, int, sqlite3_value** args) {
    divide(context, args, false);
}
void moduloFunction(sqlite3_context* context, int, sqlite3_value** args) {
    divide(context, args, true);
}

// + - * of integer operands: SQLite would wrap past 32 bits unchecked and turn a 64-bit
// overflow into a float, where SQL Server refuses a result outside the type with 8115.
void integerArithmetic(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[1]) == SQLITE_NULL || sqlite3_value_type(args[2]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    SqlType type = intType(static_cast<TypeId>(sqlite3_value_int(args[3])));
    sqlite3_int64 a = sqlite3_value_int64(args[1]), b = sqlite3_value_int64(args[2]);
    sqlite3_int64 result = 0;
    bool overflowed = false;
    switch (sqlite3_value_text(args[0])[0]) {
    case '+':
        overflowed = __builtin_add_overflow(a, b, &result);
        break;
    case '-':
        overflowed = __builtin_sub_overflow(a, b, &result);
        break;
    default:
        overflowed = __builtin_mul_overflow(a, b, &result);
        break;
    }
    try {
        if (overflowed)
            throw SqlError(msg::arithmeticOverflow("expression", typeName(type.id)));
        setFunctionResult(context,
                          convertForColumn(Value{static_cast<std::int64_t>(result)}, type));
    } catch (const SqlError& error) {
        raiseSqlError(context, error.message());
    }
}

// Called only when a scalar subquery found a second row.
void severalValues(sqlite3_context* context, int, sqlite3_value**) {
    raiseSqlError(context, msg::subqueryReturnsSeveralValues());
}

// One element of a LIKE pattern: a literal, _ (any one), % (any run) or a [set].
struct PatternElement {
    enum class Kind { Literal, AnyOne, AnyRun, Set } kind = Kind::Literal;
    char32_t literal = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;

    bool matches(char32_t c) const {
        switch (kind) {
        case Kind::Literal:
            return c == literal;
        case Kind::AnyOne:
            return true;
        case Kind::Set: {
            bool inSet = false;
            for (const auto& [low, high] : ranges)
                inSet = inSet || (c >= low && c <= high);
            return inSet != negated;
        }
        case Kind::AnyRun:
            break;
        }
        return false;
    }
};

std::vector<char32_t> foldedCodePoints(const std::string& text) {
    std::vector<char32_t> points;
    for (size_t at = 0; at < text.size();)
        points.push_back(storage::foldCase(storage::nextCodePoint(text, at)));
    return points;
}

std::vector<PatternElement> compilePattern(const std::vector<char32_t>& pattern, char32_t escape) {
    std::vector<PatternElement> elements;
    for (size_t i = 0; i < pattern.size(); ++i) {
        PatternElement element;
        char32_t c = pattern[i];
        if (escape != 0 && c == escape && i + 1 < pattern.size()) {
            element.literal = pattern[++i];
        } else if (c == '%') {
            element.kind = PatternElement::Kind::AnyRun;
        } else if (c == '_') {
            element.kind = PatternElement::Kind::AnyOne;
        } else if (c == '[') {
            size_t close = i + 1;
            while (close < pattern.size() && pattern[close] != ']')
                ++close;
            if (close == pattern.size()) { // no closing bracket: a plain '['
                element.literal = c;
            } else {
                element.kind = PatternElement::Kind::Set;
                size_t j = i + 1;
                if (j < close && pattern[j] == '^') {
                    element.negated = true;
                    ++j;
                }
                for (; j < close; ++j) {
                    if (j + 2 < close && pattern[j + 1] == '-') {
                        element.ranges.emplace_back(pattern[j], pattern[j + 2]);
                        j += 2;
                    } else {
                        element.ranges.emplace_back(pattern[j], pattern[j]);
                    }
                }
                i = close;
            }
        } else {
            element.literal = c;
        }
        elements.push_back(std::move(element));
    }
    return elements;
}

void reportDuplicateKey(sqlite3_context* context, int count, sqlite3_value** args) {
    std::vector<Value> values;
    for (int i = 0; i < count; ++i)
        values.push_back(functionArgument(args[i]));
    SqlMessage report;
    report.number = kDuplicateKeyReport;
    report.text = keyValueText(values);
    raiseSqlError(context, report);
}

} // namespace

void setFunctionResult(sqlite3_context* context, const Value& value) {
    if (std::holds_alternative<Null>(value)) {
        sqlite3_result_null(context);
    } else if (auto integer = std::get_if<std::int64_t>(&value)) {
        sqlite3_result_int64(context, *integer);
    } else if (auto real = std::get_if<double>(&value)) {
        sqlite3_result_double(context, *real);
    } else {
        const std::string& text = std::get<std::string>(value);
        sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
}

std::string textArgument(sqlite3_value* value) {
    auto text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return std::string(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(value)));
}

bool answeredNull(sqlite3_context* context, int count, sqlite3_value** args) {
    for (int i = 0; i < count; ++i)
        if (sqlite3_value_type(args[i]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return true;
        }
    return false;
}

std::string encodeFunctionError(const SqlMessage& message) {
    return std::string(1, kErrorMarker) + std::to_string(message.number) + "|" +
           std::to_string(message.severity) + "|" + std::to_string(message.state) + "|" +
           message.text;
}

void raiseSqlError(sqlite3_context* context, const SqlMessage& message) {
    const std::string encoded = encodeFunctionError(message);
    sqlite3_result_error(context, encoded.c_str(), static_cast<int>(encoded.size()));
}

Value functionArgument(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        return Null{};
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
        return sqlite3_value_double(value);
    default: {
        auto text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return std::string(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(value)));
    }
    }
}

bool likeMatches(const std::string& value, const std::string& pattern, char32_t escape) {
    std::vector<char32_t> text = foldedCodePoints(value);
    std::vector<PatternElement> elements =
        compilePattern(foldedCodePoints(pattern), storage::foldCase(escape));
    // Greedy matching with backtracking to the last %, linear in practice.
    size_t t = 0, p = 0;
    size_t starPattern = std::string::npos, starText = 0;
    while (t < text.size()) {
        if (p < elements.size() && elements[p].kind == PatternElement::Kind::AnyRun) {
            starPattern = p++;
            starText = t;
        } else if (p < elements.size() && elements[p].matches(text[t])) {
            ++p;
            ++t;
        } else if (starPattern != std::string::npos) {
            p = starPattern + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < elements.size() && elements[p].kind == PatternElement::Kind::AnyRun)
        ++p;
    return p == elements.size();
}

std::string keyValueText(const std::vector<Value>& values) {
    std::string text;
    for (const Value& value : values)
        text += (text.empty() ? "" : ", ") +
                (std::holds_alternative<Null>(value) ? std::string("<NULL>") : valueText(value));
    return text;
}

void registerScalarFunctions(sqlite3* db, std::span<const ScalarFunction> functions,
                             bool deterministic) {
    const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    for (const ScalarFunction& f : functions)
        sqlite3_create_function(db, f.name, f.arguments, flags, nullptr, f.call, nullptr, nullptr);
}

void registerSqlFunctions(sqlite3* db, const ServerPaths& paths) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "tsql_like", 2, flags, nullptr, like, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_like", 3, flags, nullptr, like, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_store", 6, flags, nullptr, convertTo<convertForColumn>,
                            nullptr, nullptr);
    sqlite3_create_function(db, "tsql_cast", 6, flags, nullptr, convertTo<castValue>, nullptr,
                            nullptr);
    sqlite3_create_function(db, "tsql_datalength", 2, flags, nullptr, dataLengthFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db, "tsql_upper", 1, flags, nullptr, changeCase<storage::toUpper>,
                            nullptr, nullptr);
    sqlite3_create_function(db, "tsql_lower", 1, flags, nullptr, changeCase<storage::toLower>,
                            nullptr, nullptr);
    sqlite3_create_function(db, "tsql_len", 1, flags, nullptr, lengthFunction, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_div", 2, flags, nullptr, divideFunction, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_mod", 2, flags, nullptr, moduloFunction, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_several_values", 0, SQLITE_UTF8, nullptr, severalValues,
                            nullptr, nullptr);
    registerDecimalFunctions(db);
    registerTextFunctions(db);
    registerNumberFunctions(db);
    registerDateFunctions(db);
    registerObjectFunctions(db);
    registerGuidFunctions(db);
    registerFileSystemTable(db, paths);
    registerFileExistsFunction(db, paths);
    sqlite3_create_function(db, "tsql_duplicate_key", -1, SQLITE_UTF8, nullptr, reportDuplicateKey,
                            nullptr, nullptr);
    sqlite3_create_function(db, "tsql_int_arith", 4, flags, nullptr, integerArithmetic, nullptr,
                            nullptr);
}

std::optional<SqlMessage> decodeFunctionError(const std::string& sqliteMessage) {
    if (sqliteMessage.empty() || sqliteMessage.front() != kErrorMarker)
        return std::nullopt;
    SqlMessage message;
    size_t at = 1;
    auto field = [&]() {
        size_t bar = sqliteMessage.find('|', at);
        std::string part = sqliteMessage.substr(at, bar - at);
        at = bar == std::string::npos ? sqliteMessage.size() : bar + 1;
        return std::atoi(part.c_str());
    };
    message.number = field();
    message.severity = field();
    message.state = field();
    message.text = sqliteMessage.substr(at);
    return message;
}

} // namespace standin::engine
