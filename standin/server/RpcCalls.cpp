// How a connection answers RPC requests: sp_executesql, the prepared-statement procedures
// and the other procedures called by name, whose parameters become the batch's variables.
#include "common/Messages.h"
#include "common/ValueText.h"
#include "server/BracketedName.h"
#include "server/Connection.h"

namespace standin::server {

namespace {

using tds::RpcParameter;
using Parameters = std::vector<RpcParameter>;

std::string textOf(const RpcParameter& parameter) {
    return valueText(parameter.parameter.value);
}

// The values from `first` on as variables: a value sent by position takes the name its
// declaration gave it, or P1, P2, ... when there is none.
BatchParameters variablesFrom(const Parameters& parameters, std::size_t first,
                              const std::vector<std::string>& declared) {
    BatchParameters variables;
    for (std::size_t i = first; i < parameters.size(); ++i) {
        BatchParameter variable = parameters[i].parameter;
        std::size_t position = i - first;
        if (variable.name.empty())
            variable.name = position < declared.size() ? declared[position]
                                                       : "P" + std::to_string(position + 1);
        variables.push_back(std::move(variable));
    }
    return variables;
}

// The values from `first` on that the client wants back, as variablesFrom numbers them.
std::vector<OutputParameter> outputsFrom(const Parameters& parameters, std::size_t first) {
    std::vector<OutputParameter> outputs;
    for (std::size_t i = first; i < parameters.size(); ++i)
        if (parameters[i].output)
            outputs.push_back({static_cast<std::uint16_t>(i), i - first});
    return outputs;
}

// EXEC [name] @a = @a, @P2, ...: the call as a statement over its own parameters.
std::string executeStatement(const std::string& procedure, const BatchParameters& variables,
                             const Parameters& parameters) {
    std::string text = "EXEC " + bracketedName(procedure);
    for (std::size_t i = 0; i < variables.size(); ++i) {
        text += i ? ", " : " ";
        if (!parameters[i].parameter.name.empty())
            text += "@" + variables[i].name + " = ";
        text += "@" + variables[i].name;
    }
    return text;
}

tds::ReturnValue handleValue(int handle) {
    return tds::ReturnValue{0, "@handle", SqlType{TypeId::Int, 0, 0, 0}, std::int64_t{handle}};
}

} // namespace

void Connection::runRpc(const tds::Message& message) {
    tds::RpcRequest request;
    try {
        request = tds::parseRpc(message.payload, version_);
    } catch (const SqlError& error) {
        failProcedure(error.message());
        return;
    }
    const Parameters& parameters = request.parameters;
    using tds::SystemProcedure;
    switch (tds::systemProcedureOf(request)) {
    case SystemProcedure::ExecuteSql:
        if (parameters.empty())
            return failProcedure(msg::parameterNotSupplied("sp_executesql", "@statement"));
        runBatch(textOf(parameters[0]), tds::TdsResultSink::Mode::ExecuteSql,
                 variablesFrom(parameters, 2,
                               parameters.size() > 1 ? declaredNames(textOf(parameters[1]))
                                                     : std::vector<std::string>{}),
                 {}, outputsFrom(parameters, 2));
        return;
    case SystemProcedure::Prepare:
        return runPrepared(request, false);
    case SystemProcedure::PrepareExecute:
        return runPrepared(request, true);
    case SystemProcedure::Execute:
        return runPreparedHandle(request);
    case SystemProcedure::Unprepare:
        return unprepare(request);
    case SystemProcedure::ResetConnection:
        resetSession(false);
        return answerProcedure({});
    case SystemProcedure::Other: {
        BatchParameters variables = variablesFrom(parameters, 0, {});
        runBatch(executeStatement(request.procedureName, variables, parameters),
                 tds::TdsResultSink::Mode::Batch, variables);
        return;
    }
    }
}

// sp_prepare @handle OUTPUT, @params, @stmt and sp_prepexec, which also runs it with the
// values that follow.
void Connection::runPrepared(const tds::RpcRequest& request, bool execute) {
    const Parameters& parameters = request.parameters;
    if (parameters.size() < 3)
        return failProcedure(msg::parameterNotSupplied(request.procedureName, "@stmt"));
    std::string declarations = textOf(parameters[1]);
    int handle = prepared_.add(textOf(parameters[2]), declarations);
    if (!execute)
        return answerProcedure({handleValue(handle)});
    runBatch(prepared_.find(handle)->text, tds::TdsResultSink::Mode::ExecuteSql,
             variablesFrom(parameters, 3, declaredNames(declarations)), {handleValue(handle)},
             outputsFrom(parameters, 3));
}

// sp_execute @handle, values...
void Connection::runPreparedHandle(const tds::RpcRequest& request) {
    const Parameters& parameters = request.parameters;
    if (parameters.empty())
        return failProcedure(msg::parameterNotSupplied(request.procedureName, "@handle"));
    const auto* handle = std::get_if<std::int64_t>(&parameters[0].parameter.value);
    const auto* statement = handle ? prepared_.find(static_cast<int>(*handle)) : nullptr;
    if (!statement)
        return failProcedure(msg::preparedStatementNotFound(handle ? *handle : 0));
    runBatch(statement->text, tds::TdsResultSink::Mode::ExecuteSql,
             variablesFrom(parameters, 1, statement->parameterNames), {},
             outputsFrom(parameters, 1));
}

void Connection::unprepare(const tds::RpcRequest& request) {
    const auto& parameters = request.parameters;
    if (!parameters.empty())
        if (const auto* handle = std::get_if<std::int64_t>(&parameters[0].parameter.value))
            prepared_.remove(static_cast<int>(*handle));
    answerProcedure({});
}

// A procedure that ran no statement: its return status, output values and DONEPROC.
void Connection::answerProcedure(const std::vector<tds::ReturnValue>& returnValues) {
    tds::TdsResultSink sink(writer_, *encoder_, tds::TdsResultSink::Mode::ExecuteSql, transaction_);
    for (const auto& value : returnValues)
        sink.addReturnValue(value);
    writeResetAcknowledgement();
    sink.finish();
    writer_.endMessage();
}

void Connection::failProcedure(const SqlMessage& message) {
    writeResetAcknowledgement();
    auto out = writer_.tokens();
    encoder_->message(out, message);
    encoder_->done(out, tds::Done{tds::DoneToken::DoneProc, tds::done_status::error, 0, 0});
    writer_.endMessage();
}

} // namespace standin::server
