#pragma once

#include "common/Value.h"

#include <string>
#include <vector>

namespace standin {

// A typed value a client sends beside its statement (the parameters of an RPC): the
// statement reads it as the variable @name.
struct BatchParameter {
    std::string name; // without the @
    SqlType type;
    Value value;
};

using BatchParameters = std::vector<BatchParameter>;

} // namespace standin
