// The errors and messages a batch raises itself: RAISERROR and THROW.
#include "common/Messages.h"
#include "engine/statements/StatementHandlers.h"
#include "engine/values/TypeSystem.h"

#include <cstdio>
#include <functional>

namespace standin::engine {

namespace {

constexpr int kUserErrorNumber = 50000;

std::string textOf(const Value& value) {
    const auto* text = std::get_if<std::string>(&value);
    return text ? *text : std::string("(null)");
}

std::int64_t integerOf(const Value& value) {
    const auto* integer = std::get_if<std::int64_t>(&value);
    return integer ? *integer : 0;
}

// RAISERROR's printf-like message: %d %i %u %o %x %X %s with flags, width and precision, and
// %% for a percent sign. A conversion without its argument prints (null).
std::string formatted(const std::string& format,
                      const std::function<std::optional<Value>(bool text)>& nextArgument) {
    std::string out;
    for (std::size_t at = 0; at < format.size(); ++at) {
        if (format[at] != '%' || at + 1 == format.size()) {
            out += format[at];
            continue;
        }
        if (format[at + 1] == '%') {
            out += '%';
            ++at;
            continue;
        }
        const std::size_t start = at;
        std::size_t end = at + 1;
        while (end < format.size() &&
               std::string_view("-+ #0123456789.").find(format[end]) != std::string_view::npos)
            ++end;
        while (end < format.size() &&
               (format[end] == 'h' || format[end] == 'l' || format[end] == 'I'))
            ++end;
        if (end == format.size()) {
            out += format.substr(start);
            break;
        }
        const char conversion = format[end];
        const bool text = conversion == 's';
        const auto argument = nextArgument(text);
        std::string spec = format.substr(start, end - start);
        spec.erase(std::remove_if(spec.begin() + 1, spec.end(),
                                  [](char c) { return c == 'h' || c == 'l' || c == 'I'; }),
                   spec.end());
        char buffer[512];
        if (!argument)
            out += "(null)";
        else if (text)
            out += textOf(*argument);
        else if (std::string_view("diuoxX").find(conversion) != std::string_view::npos) {
            std::snprintf(buffer, sizeof buffer, (spec + "ll" + conversion).c_str(),
                          static_cast<long long>(integerOf(*argument)));
            out += buffer;
        } else {
            out += format.substr(start, end - start + 1);
        }
        at = end;
    }
    return out;
}

} // namespace

// Severity 10 and below is a message; above, an error with number 50000.
void runRaiseError(const ExecutionContext& context, const sql::RaiseError& raise) {
    if (raise.message->kind == sql::ExprKind::Literal &&
        raise.message->literalKind == sql::LiteralKind::Integer)
        throw SqlError(msg::messageNotFound(std::atoi(raise.message->text.c_str())));
    const Value message = evaluateAs(context, *raise.message, textType(TypeId::NVarChar, 2047));
    const int severity =
        static_cast<int>(integerOf(evaluateAs(context, *raise.severity, intType(TypeId::Int))));
    const int state =
        static_cast<int>(integerOf(evaluateAs(context, *raise.state, intType(TypeId::Int))));
    std::size_t next = 0;
    const std::string text = formatted(textOf(message), [&](bool asText) -> std::optional<Value> {
        if (next >= raise.arguments.size())
            return std::nullopt;
        const SqlType type = asText ? textType(TypeId::NVarChar, 4000) : intType(TypeId::BigInt);
        return evaluateAs(context, *raise.arguments[next++], type);
    });
    SqlMessage raised = msg::userMessage(kUserErrorNumber, text, severity, state);
    if (!raised.isError()) {
        context.send(raised);
        context.done();
        return;
    }
    throw SqlError(raised);
}

// THROW number, message, state: an error of severity 16 with the batch's own number.
void throwUserError(const ExecutionContext& context, const sql::Throw& thrown) {
    const auto number = integerOf(evaluateAs(context, *thrown.number, intType(TypeId::Int)));
    if (number < kUserErrorNumber)
        throw SqlError(msg::throwNumberOutOfRange(static_cast<int>(number)));
    const Value message = evaluateAs(context, *thrown.message, textType(TypeId::NVarChar, 2048));
    const auto state = integerOf(evaluateAs(context, *thrown.state, intType(TypeId::TinyInt)));
    throw SqlError(
        msg::userMessage(static_cast<int>(number), textOf(message), 16, static_cast<int>(state)));
}

} // namespace standin::engine
