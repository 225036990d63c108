#pragma once

#include "common/Value.h"
#include "sql/Ast.h"

#include <string>
#include <vector>

namespace standin::engine {

// A table (or system view) a statement names, as SQLite reaches it.
struct ResolvedTable {
    std::string sqlName; // schema-qualified and quoted for SQLite: main."t", temp."sysfiles"
    std::string name;    // the table's own name
    std::vector<ColumnInfo> columns;
    bool systemView = false;
};

// Finds tables for the translator; throws SqlError 208 for unknown ones.
class TableResolver {
public:
    virtual ~TableResolver() = default;
    virtual ResolvedTable resolve(const sql::ObjectName& name) = 0;
};

// Values of the session that expressions can read: @@SPID, DB_NAME(), ...
class SessionValues {
public:
    virtual ~SessionValues() = default;
    virtual std::int64_t spid() const = 0;
    virtual std::int64_t transactionCount() const = 0;
    virtual std::int64_t rowCount() const = 0;
    virtual std::string currentDatabase() const = 0;
    virtual std::string loginName() const = 0;
    virtual Value databaseName(std::int64_t dbid) const = 0; // Null when unknown
    virtual Value databaseId(const std::string& name) const = 0;
};

} // namespace standin::engine
