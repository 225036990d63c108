#pragma once

#include "engine/session/BatchVariables.h"
#include "sql/Ast.h"

#include <optional>
#include <string>
#include <string_view>

namespace standin::engine {

// An argument of EXEC as text: @name = value or, when none is named so, the unnamed value at
// `position`. A string literal, N'' or not, a number, or a variable (as an RPC passes its
// parameters); nullopt when the call does not give it or gives NULL.
std::optional<std::string> procedureArgument(const sql::Execute& exec,
                                             const BatchVariables& variables, std::string_view name,
                                             std::size_t position);

// Sets the variable the call gives for an output parameter (@name = @v OUTPUT, or the
// unnamed @v OUTPUT at `position`); a value not marked OUTPUT stays as it is.
void setOutputArgument(const sql::Execute& exec, BatchVariables& variables, std::string_view name,
                       std::size_t position, Value value);

} // namespace standin::engine
