#include "engine/errors/DuplicateKeyProbe.h"

#include "engine/values/SqliteFunctions.h"

namespace standin::engine {

namespace {

constexpr const char* kSavepoint = "standin_duplicate_probe";

// Rolled back however the probe ends, which drops its temporary triggers too.
class ProbeSavepoint {
public:
    explicit ProbeSavepoint(storage::SqliteConnection& connection) : connection_(connection) {
        connection_.exec(std::string("SAVEPOINT ") + kSavepoint);
    }
    ~ProbeSavepoint() {
        try {
            connection_.exec(std::string("ROLLBACK TO ") + kSavepoint + "; RELEASE " + kSavepoint);
        } catch (const storage::SqliteError&) {
            // The connection rolled back on its own; nothing of the probe is left.
        }
    }
    ProbeSavepoint(const ProbeSavepoint&) = delete;
    ProbeSavepoint& operator=(const ProbeSavepoint&) = delete;

private:
    storage::SqliteConnection& connection_;
};

// Each column as `shape` writes it ("NEW.%s" and the like), joined by the separator.
std::string eachColumn(const std::vector<std::string>& columns, const std::string& shape,
                       const std::string& separator) {
    std::string text;
    for (const auto& column : columns) {
        std::string part = shape;
        const std::string name = storage::quoteIdentifier(column);
        for (std::size_t at = part.find("%s"); at != std::string::npos; at = part.find("%s", at))
            part.replace(at, 2, name);
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

void createTriggers(storage::SqliteConnection& connection, const std::string& table,
                    const std::vector<std::string>& columns) {
    const std::string taken = "EXISTS (SELECT 1 FROM " + table + " WHERE " +
                              eachColumn(columns, "%s = NEW.%s", " AND ") + ")";
    const std::string report =
        " BEGIN SELECT tsql_duplicate_key(" + eachColumn(columns, "NEW.%s", ", ") + "); END";
    connection.exec("CREATE TEMP TRIGGER standin_probe_insert BEFORE INSERT ON " + table +
                    " WHEN " + taken + report);
    // An updated row that keeps its own key meets only itself.
    const std::string keyChanged = "NOT (" + eachColumn(columns, "NEW.%s IS OLD.%s", " AND ") + ")";
    connection.exec("CREATE TEMP TRIGGER standin_probe_update BEFORE UPDATE ON " + table +
                    " WHEN " + keyChanged + " AND " + taken + report);
}

} // namespace

std::string duplicateKeyValue(storage::SqliteConnection& connection, const std::string& table,
                              const std::vector<std::string>& keyColumns,
                              const std::function<void()>& rerunChange) {
    if (keyColumns.empty())
        return {};
    ProbeSavepoint savepoint(connection);
    createTriggers(connection, table, keyColumns);
    try {
        rerunChange();
    } catch (const storage::SqliteError& error) {
        if (auto reported = decodeFunctionError(error.what());
            reported && reported->number == kDuplicateKeyReport)
            return reported->text;
    }
    return {};
}

std::string repeatedKeyValue(storage::SqliteConnection& connection, const std::string& table,
                             const std::vector<std::string>& keyColumns) {
    const std::string key = eachColumn(keyColumns, "%s", ", ");
    auto statement = connection.prepare("SELECT " + key + " FROM " + table + " WHERE " +
                                        eachColumn(keyColumns, "%s IS NOT NULL", " AND ") +
                                        " GROUP BY " + key + " HAVING COUNT(*) > 1 LIMIT 1");
    if (!statement.step())
        return {};
    std::vector<Value> values;
    for (int i = 0; i < statement.columnCount(); ++i)
        values.push_back(statement.column(i));
    return keyValueText(values);
}

} // namespace standin::engine
