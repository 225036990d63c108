#include "engine/values/ScalarFunctions.h"
#include "engine/values/SqliteFunctions.h"
#include "storage/TextCollation.h"

#include <sqlite3.h>
#include <vector>

namespace standin::engine {

namespace {

// The parts of a name as OBJECT_ID reads it: "db.dbo.t", "[my table]", "\"t\"".
std::vector<std::string> nameParts(std::string_view written) {
    std::vector<std::string> parts(1);
    char closing = 0;
    for (size_t i = 0; i < written.size(); ++i) {
        char c = written[i];
        if (closing && c == closing) {
            if (i + 1 < written.size() && written[i + 1] == closing)
                parts.back() += written[++i]; // ]] inside brackets
            else
                closing = 0;
        } else if (closing) {
            parts.back() += c;
        } else if (c == '[' || c == '"') {
            closing = c == '[' ? ']' : '"';
        } else if (c == '.') {
            parts.emplace_back();
        } else if (c != ' ') {
            parts.back() += c;
        }
    }
    return parts;
}

// tsql_object_part(written name, current database): the table part of a name that can only
// mean a table of the current database in schema dbo; NULL for any other name.
void objectPart(sqlite3_context* context, int count, sqlite3_value** args) {
    if (answeredNull(context, count, args))
        return;
    std::vector<std::string> parts = nameParts(textArgument(args[0]));
    const size_t n = parts.size();
    bool schemaFits = n < 2 || parts[n - 2].empty() || storage::equalText(parts[n - 2], "dbo");
    // A #table is the session's own, named as SQL Server places it: tempdb..#name.
    const bool temporary = !parts.back().empty() && parts.back().front() == '#';
    bool databaseFits = n < 3 || parts[n - 3].empty() ||
                        storage::equalText(parts[n - 3], textArgument(args[1])) ||
                        (temporary && storage::equalText(parts[n - 3], "tempdb"));
    if (n > 4 || !schemaFits || !databaseFits || parts.back().empty()) {
        sqlite3_result_null(context);
        return;
    }
    setFunctionResult(context, Value{parts.back()});
}

} // namespace

void registerObjectFunctions(sqlite3* db) {
    static const ScalarFunction named[] = {
        {"tsql_object_part", 2, objectPart},
    };
    registerScalarFunctions(db, named);
}

} // namespace standin::engine
