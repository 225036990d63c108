#include "engine/session/ProcedureArguments.h"

#include "common/ValueText.h"
#include "storage/TextCollation.h"

namespace standin::engine {

namespace {

std::optional<std::string> argumentText(const sql::ExecArgument& argument,
                                        const BatchVariables& variables) {
    const auto& value = argument.value;
    if (value && value->kind == sql::ExprKind::Literal)
        return value->text;
    if (value && value->kind == sql::ExprKind::Variable) {
        const Value& held = variables.get(value->op).value;
        if (std::holds_alternative<Null>(held))
            return std::nullopt;
        return valueText(held);
    }
    return std::nullopt;
}

const sql::ExecArgument* argumentAt(const sql::Execute& exec, std::string_view name,
                                    std::size_t position) {
    for (const auto& a : exec.arguments)
        if (storage::equalText(a.name, name))
            return &a;
    if (position < exec.arguments.size() && exec.arguments[position].name.empty())
        return &exec.arguments[position];
    return nullptr;
}

} // namespace

std::optional<std::string> procedureArgument(const sql::Execute& exec,
                                             const BatchVariables& variables, std::string_view name,
                                             std::size_t position) {
    const sql::ExecArgument* argument = argumentAt(exec, name, position);
    return argument ? argumentText(*argument, variables) : std::nullopt;
}

void setOutputArgument(const sql::Execute& exec, BatchVariables& variables, std::string_view name,
                       std::size_t position, Value value) {
    const sql::ExecArgument* argument = argumentAt(exec, name, position);
    if (argument && argument->output && argument->value &&
        argument->value->kind == sql::ExprKind::Variable)
        variables.assign(argument->value->op, std::move(value));
}

} // namespace standin::engine
