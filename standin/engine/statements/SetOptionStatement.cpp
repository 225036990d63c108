#include "engine/statements/StatementHandlers.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <functional>
#include <map>

namespace standin::engine {

namespace {

using Apply = std::function<void(const ExecutionContext&, const sql::SetOption&, SessionOptions&)>;

[[noreturn]] void refuse(const std::string& option, const sql::SetOption& set) {
    throw SqlError(msg::optionNotSupported("SET " + option + " " + set.value));
}

// A whole number as written, or held by a variable (NULL as 0).
std::int64_t numberOf(const ExecutionContext& context, const std::string& option,
                      const sql::SetOption& set) {
    if (set.argument && set.argument->kind == sql::TokenKind::Variable) {
        const Value& value = context.variables.get(set.argument->text).value;
        if (std::holds_alternative<Null>(value))
            return 0;
        if (const auto* number = std::get_if<std::int64_t>(&value))
            return *number;
        refuse(option, set);
    }
    const std::string& digits = set.value;
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc{} || end != digits.data() + digits.size())
        refuse(option, set);
    return number;
}

// An option the session keeps as ON or OFF.
Apply toggle(bool SessionOptions::*field) {
    return [field](const ExecutionContext&, const sql::SetOption& set, SessionOptions& options) {
        options.*field = set.value == "ON";
    };
}

struct OptionRule {
    // The values taken; empty for any. A rule for an option of fixed behaviour takes only the
    // value the stand-in behaves as.
    std::vector<std::string> accepted;
    Apply apply; // none: every value is refused
};

IsolationLevel isolationLevelNamed(const std::string& name) {
    static const std::map<std::string, IsolationLevel> levels = {
        {"READ UNCOMMITTED", IsolationLevel::ReadUncommitted},
        {"READ COMMITTED", IsolationLevel::ReadCommitted},
        {"REPEATABLE READ", IsolationLevel::RepeatableRead},
        {"SERIALIZABLE", IsolationLevel::Serializable},
        {"SNAPSHOT", IsolationLevel::Snapshot}};
    return levels.at(name);
}

const std::map<std::string, OptionRule>& optionRules() {
    static const std::vector<std::string> onOrOff = {"ON", "OFF"};
    static const std::vector<std::string> on = {"ON"};
    static const std::vector<std::string> off = {"OFF"};
    static const Apply nothing = [](const ExecutionContext&, const sql::SetOption&,
                                    SessionOptions&) {
    };
    static const std::map<std::string, OptionRule> rules = {
        // Honoured.
        {"NOCOUNT", {onOrOff, toggle(&SessionOptions::noCount)}},
        {"XACT_ABORT", {onOrOff, toggle(&SessionOptions::xactAbort)}},
        {"IMPLICIT_TRANSACTIONS", {onOrOff, toggle(&SessionOptions::implicitTransactions)}},
        // Arithmetic errors end the statement either way while ANSI_WARNINGS is ON.
        {"ARITHABORT", {onOrOff, toggle(&SessionOptions::arithAbort)}},
        {"CURSOR_CLOSE_ON_COMMIT", {onOrOff, toggle(&SessionOptions::cursorCloseOnCommit)}},
        // ON is what the stand-in does anyway plus the two options above; OFF would turn the
        // ANSI behaviour off.
        {"ANSI_DEFAULTS",
         {on,
          [](const ExecutionContext&, const sql::SetOption&, SessionOptions& options) {
              options.implicitTransactions = true;
              options.cursorCloseOnCommit = true;
          }}},
        {"ROWCOUNT",
         {{},
          [](const ExecutionContext& context, const sql::SetOption& set, SessionOptions& options) {
              const std::int64_t rows = numberOf(context, "ROWCOUNT", set);
              if (rows < 0 || rows > INT32_MAX)
                  refuse("ROWCOUNT", set);
              options.rowCount = rows;
          }}},
        {"LOCK_TIMEOUT",
         {{},
          [](const ExecutionContext& context, const sql::SetOption& set, SessionOptions& options) {
              const std::int64_t timeout = numberOf(context, "LOCK_TIMEOUT", set);
              if (timeout < -1 || timeout > INT32_MAX)
                  refuse("LOCK_TIMEOUT", set);
              options.lockTimeoutMs = timeout;
          }}},
        {"TRANSACTION ISOLATION LEVEL",
         {{},
          [](const ExecutionContext&, const sql::SetOption& set, SessionOptions& options) {
              options.isolation = isolationLevelNamed(set.value);
          }}},
        // The stand-in behaves as the value drivers set at login.
        {"ANSI_NULLS", {on, nothing}},
        {"ANSI_PADDING", {on, nothing}},
        {"ANSI_WARNINGS", {on, nothing}},
        {"CONCAT_NULL_YIELDS_NULL", {on, nothing}},
        {"QUOTED_IDENTIFIER", {on, nothing}},
        {"ANSI_NULL_DFLT_ON", {on, nothing}},
        {"ANSI_NULL_DFLT_OFF", {off, nothing}},
        {"NUMERIC_ROUNDABORT", {off, nothing}},
        {"ARITHIGNORE", {off, nothing}},
        {"DISABLE_DEF_CNST_CHK", {off, nothing}},
        {"FMTONLY", {off, nothing}},
        {"NOEXEC", {off, nothing}},
        {"PARSEONLY", {off, nothing}},
        {"FORCEPLAN", {off, nothing}},
        {"NO_BROWSETABLE", {off, nothing}},
        {"SHOWPLAN_ALL", {off, nothing}},
        {"SHOWPLAN_TEXT", {off, nothing}},
        {"SHOWPLAN_XML", {off, nothing}},
        {"STATISTICS", {{"IO OFF", "TIME OFF", "PROFILE OFF", "XML OFF"}, nothing}},
        {"FIPS_FLAGGER", {off, nothing}},
        {"REMOTE_PROC_TRANSACTIONS", {off, nothing}},
        {"QUERY_GOVERNOR_COST_LIMIT", {{"0"}, nothing}},
        {"DEADLOCK_PRIORITY", {{"NORMAL", "0"}, nothing}},
        // Refused whatever the value: nothing here reads them.
        {"CONTEXT_INFO", {{}, nullptr}},
        {"OFFSETS", {{}, nullptr}},
    };
    return rules;
}

} // namespace

void applySetOption(const ExecutionContext& context, const std::string& option,
                    const sql::SetOption& set) {
    // SET IDENTITY_INSERT t OFF is every table's state; no insert gives an identity value.
    if (option == "IDENTITY_INSERT") {
        if (!set.value.ends_with(" OFF"))
            refuse(option, set);
        return;
    }
    const auto& rules = optionRules();
    auto rule = rules.find(option);
    if (rule == rules.end())
        throw SqlError(msg::unknownSetOption(option));
    const auto& accepted = rule->second.accepted;
    if (!rule->second.apply ||
        (!accepted.empty() && std::ranges::find(accepted, set.value) == accepted.end()))
        refuse(option, set);
    SessionOptions options = context.session.options();
    rule->second.apply(context, set, options);
    context.session.setOptions(options);
}

} // namespace standin::engine
