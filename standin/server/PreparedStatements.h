#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace standin::server {

// The statements a client prepared on its connection (sp_prepare, sp_prepexec), by the
// handle it was given; sp_execute runs one, sp_unprepare forgets it.
class PreparedStatements {
public:
    struct Statement {
        std::string text;
        std::vector<std::string> parameterNames; // as declared, without the @
    };

    int add(std::string text, std::string_view declarations);
    const Statement* find(int handle) const;
    void remove(int handle) { statements_.erase(handle); }

private:
    std::map<int, Statement> statements_;
    int lastHandle_ = 0;
};

// The parameter names of a declaration list such as "@a int, @b nvarchar(10) OUTPUT",
// without the @, in order.
std::vector<std::string> declaredNames(std::string_view declarations);

} // namespace standin::server
