#include "server/PreparedStatements.h"

#include <cctype>

namespace standin::server {

int PreparedStatements::add(std::string text, std::string_view declarations) {
    statements_[++lastHandle_] = Statement{std::move(text), declaredNames(declarations)};
    return lastHandle_;
}

const PreparedStatements::Statement* PreparedStatements::find(int handle) const {
    auto found = statements_.find(handle);
    return found == statements_.end() ? nullptr : &found->second;
}

std::vector<std::string> declaredNames(std::string_view declarations) {
    std::vector<std::string> names;
    int depth = 0; // inside the parentheses of a type: decimal(10, 2)
    bool atStart = true;
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        char c = declarations[i];
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == ',' && depth == 0)
            atStart = true;
        else if (c == '@' && atStart) {
            std::size_t end = i + 1;
            while (end < declarations.size() &&
                   !std::isspace(static_cast<unsigned char>(declarations[end])) &&
                   declarations[end] != ',')
                ++end;
            names.emplace_back(declarations.substr(i + 1, end - i - 1));
            atStart = false;
            i = end - 1;
        }
    }
    return names;
}

} // namespace standin::server
