#pragma once

#include <string>

namespace standin::server {

// A name the client sent, as a [bracketed] identifier of a statement the server writes: the
// name stays one identifier whatever characters it holds.
inline std::string bracketedName(const std::string& name) {
    std::string quoted = "[";
    for (char c : name)
        quoted += c == ']' ? std::string("]]") : std::string(1, c);
    return quoted + "]";
}

} // namespace standin::server
