// SET LANGUAGE, DATEFORMAT, DATEFIRST and TEXTSIZE: each changes the session's
// DateAndTextSettings, which conversions, date functions and SELECT's results read.
#include "common/Messages.h"
#include "common/ValueText.h"
#include "engine/statements/StatementHandlers.h"

#include <charconv>
#include <limits>

namespace standin::engine {

namespace {

// The value as written, or the text a @variable holds (NULL as empty).
std::string textArgument(const ExecutionContext& context, const sql::SetOption& set) {
    if (!set.argument)
        return set.value;
    if (set.argument->kind != sql::TokenKind::Variable)
        return set.argument->text;
    const Value& held = context.variables.get(set.argument->text).value;
    return std::holds_alternative<Null>(held) ? std::string() : valueText(held);
}

// A whole number as written ("- 1" too: the sign is a token of its own) or held by a
// @variable; nullopt for anything else.
std::optional<std::int64_t> integerArgument(const ExecutionContext& context,
                                            const sql::SetOption& set) {
    if (set.argument && set.argument->kind == sql::TokenKind::Variable) {
        const Value& held = context.variables.get(set.argument->text).value;
        if (const auto* number = std::get_if<std::int64_t>(&held))
            return *number;
        return std::nullopt;
    }
    std::string written;
    for (char c : set.value)
        if (c != ' ')
            written += c;
    std::int64_t number = 0;
    const auto [end, error] =
        std::from_chars(written.data(), written.data() + written.size(), number);
    if (error != std::errc() || end != written.data() + written.size())
        return std::nullopt;
    return number;
}

std::int64_t requiredInteger(const ExecutionContext& context, const sql::SetOption& set) {
    auto number = integerArgument(context, set);
    if (!number)
        throw SqlError(msg::syntaxError(set.value, false));
    return *number;
}

void setLanguage(const ExecutionContext& context, const sql::SetOption& set) {
    const std::string name = textArgument(context, set);
    const Language* language = languageNamed(name);
    if (!language)
        throw SqlError(msg::unknownLanguage(name));
    DateAndTextSettings settings = context.session.dateAndText();
    const std::string old(settings.language->name);
    settings.setLanguage(*language);
    context.session.setDateAndText(settings);
    context.sink.languageChanged(std::string(language->name), old);
    context.send(msg::languageChanged(std::string(language->name)));
}

void setDateFormat(const ExecutionContext& context, const sql::SetOption& set) {
    const std::string name = textArgument(context, set);
    auto order = dateOrderNamed(name);
    if (!order)
        throw SqlError(msg::badDateFormat(name));
    DateAndTextSettings settings = context.session.dateAndText();
    settings.dateOrder = *order;
    context.session.setDateAndText(settings);
}

void setDateFirst(const ExecutionContext& context, const sql::SetOption& set) {
    const std::int64_t day = requiredInteger(context, set);
    if (day < 1 || day > 7)
        throw SqlError(msg::dateFirstOutOfRange(day));
    DateAndTextSettings settings = context.session.dateAndText();
    settings.dateFirst = static_cast<int>(day);
    context.session.setDateAndText(settings);
}

// 0 puts back the default; -1 lifts the limit. Other negative sizes mean nothing the
// stand-in can keep to.
void setTextSize(const ExecutionContext& context, const sql::SetOption& set) {
    const std::int64_t size = requiredInteger(context, set);
    if (size < DateAndTextSettings::kUnlimitedTextSize ||
        size > std::numeric_limits<std::int32_t>::max())
        throw SqlError(msg::notSupported("SET TEXTSIZE " + std::to_string(size)));
    DateAndTextSettings settings = context.session.dateAndText();
    settings.textSize =
        size == 0 ? DateAndTextSettings::kDefaultTextSize : static_cast<std::int32_t>(size);
    context.session.setDateAndText(settings);
}

} // namespace

bool runDateAndTextSet(const ExecutionContext& context, const sql::SetOption& set) {
    if (set.options.size() != 1)
        return false;
    const std::string& option = set.options.front();
    if (option == "LANGUAGE")
        setLanguage(context, set);
    else if (option == "DATEFORMAT")
        setDateFormat(context, set);
    else if (option == "DATEFIRST")
        setDateFirst(context, set);
    else if (option == "TEXTSIZE")
        setTextSize(context, set);
    else
        return false;
    context.done();
    return true;
}

} // namespace standin::engine
