#include "engine/values/DecimalFunctions.h"

#include "common/Messages.h"
#include "engine/values/ExactDecimal.h"
#include "engine/values/SqliteFunctions.h"

#include <cmath>
#include <cstring>
#include <sqlite3.h>

namespace standin::engine {

namespace {

void resultText(sqlite3_context* context, const std::string& text) {
    sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The value at the scale it carries: as written for text, shortest exact form for a float.
bool exactArgument(sqlite3_value* argument, ExactDecimal& out) {
    Value value = functionArgument(argument);
    if (auto real = std::get_if<double>(&value))
        value = std::isfinite(*real) ? Value(floatText(*real)) : Value(Null{});
    auto text = std::get_if<std::string>(&value);
    return decimalOf(value, text ? writtenScale(*text) : 0, out) == DecimalParse::Ok;
}

void canonicalText(sqlite3_context* context, int, sqlite3_value** args) {
    ExactDecimal exact;
    if (sqlite3_value_type(args[0]) == SQLITE_NULL)
        sqlite3_result_null(context);
    else if (exactArgument(args[0], exact))
        resultText(context, decimalText(exact));
    else
        sqlite3_result_value(context, args[0]);
}

void negate(sqlite3_context* context, int, sqlite3_value** args) {
    ExactDecimal exact;
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    if (!exactArgument(args[0], exact)) {
        sqlite3_result_double(context, -sqlite3_value_double(args[0]));
        return;
    }
    exact.negative = !exact.negative;
    resultText(context, decimalText(exact));
}

int compareTexts(void*, int lengthA, const void* a, int lengthB, const void* b) {
    return compareDecimalTexts(
        std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(lengthA)),
        std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(lengthB)));
}

struct RunningSum {
    bool any = false;
    bool failed = false;
    ExactDecimal total;
};

// SQLite's aggregate memory is aligned for 8 bytes only, less than the 128-bit total needs:
// the sum is copied in and out rather than used in place.
RunningSum loadSum(void* memory) {
    RunningSum sum;
    std::memcpy(static_cast<void*>(&sum), memory, sizeof sum);
    return sum;
}

// sqlite3_user_data: non-null for money, whose sum must stay within its range.
void addToSum(sqlite3_context* context, int, sqlite3_value** args) {
    void* memory = sqlite3_aggregate_context(context, sizeof(RunningSum));
    if (!memory || sqlite3_value_type(args[0]) == SQLITE_NULL)
        return;
    RunningSum sum = loadSum(memory);
    ExactDecimal value;
    const bool money = sqlite3_user_data(context) != nullptr;
    std::optional<ExactDecimal> total;
    if (sum.failed)
        return;
    if (exactArgument(args[0], value))
        total = sum.any ? addDecimals(sum.total, value) : value;
    if (!total || (money && !fitsMoney(*total))) {
        sum.failed = true;
        raiseSqlError(context, msg::arithmeticOverflow("expression", money ? "money" : "numeric"));
    } else {
        sum.total = *total;
        sum.any = true;
    }
    std::memcpy(memory, static_cast<const void*>(&sum), sizeof sum);
}

void finishSum(sqlite3_context* context) {
    void* memory = sqlite3_aggregate_context(context, 0);
    RunningSum sum = memory ? loadSum(memory) : RunningSum{};
    if (!sum.any || sum.failed)
        sqlite3_result_null(context);
    else
        resultText(context, decimalText(sum.total));
}

} // namespace

void registerDecimalFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    static int moneyMarker = 0;
    sqlite3_create_function(db, "tsql_dec", 1, flags, nullptr, canonicalText, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_dec_neg", 1, flags, nullptr, negate, nullptr, nullptr);
    sqlite3_create_collation(db, kDecimalCollation, SQLITE_UTF8, nullptr, compareTexts);
    sqlite3_create_function(db, "tsql_sum_decimal", 1, flags, nullptr, nullptr, addToSum,
                            finishSum);
    sqlite3_create_function(db, "tsql_sum_money", 1, flags, &moneyMarker, nullptr, addToSum,
                            finishSum);
}

} // namespace standin::engine
