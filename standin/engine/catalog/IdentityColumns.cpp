#include "engine/catalog/IdentityColumns.h"

#include "storage/TextCollation.h"

namespace standin::engine {

namespace {

constexpr const char* kIdentityColumns = "__standin_identity_columns";

bool identityTableExists(storage::SqliteConnection& connection, const std::string& table) {
    auto lookup = connection.prepareCached("SELECT 1 FROM " + schemaOf(table) +
                                           ".sqlite_master WHERE type = 'table' AND name = '" +
                                           kIdentityColumns + "'");
    return lookup.step();
}

std::string byTable() {
    return std::string(" WHERE tbl = ?1 COLLATE ") + storage::kCollationName;
}

} // namespace

std::string identityColumnsTable(const std::string& table) {
    return schemaOf(table) + "." + kIdentityColumns;
}

void registerIdentityColumn(storage::SqliteConnection& connection, const std::string& table,
                            const std::string& column, const sql::IdentitySpec& spec) {
    connection.exec("CREATE TABLE IF NOT EXISTS " + identityColumnsTable(table) +
                    " (tbl TEXT PRIMARY KEY, col TEXT NOT NULL, seed INTEGER NOT NULL, "
                    "increment INTEGER NOT NULL, last INTEGER)");
    auto insert = connection.prepare("INSERT INTO " + identityColumnsTable(table) +
                                     " VALUES (?1, ?2, ?3, ?4, NULL)");
    insert.bind(1, table);
    insert.bind(2, column);
    insert.bind(3, spec.seed);
    insert.bind(4, spec.increment);
    insert.step();
}

void forgetIdentityColumn(storage::SqliteConnection& connection, const std::string& table) {
    if (!identityTableExists(connection, table))
        return;
    auto remove = connection.prepare("DELETE FROM " + identityColumnsTable(table) + byTable());
    remove.bind(1, table);
    remove.step();
}

std::optional<IdentityColumn> findIdentityColumn(storage::SqliteConnection& connection,
                                                 const std::string& table) {
    if (!identityTableExists(connection, table))
        return std::nullopt;
    auto lookup = connection.prepareCached("SELECT col, seed, increment FROM " +
                                           identityColumnsTable(table) + byTable());
    lookup.bind(1, table);
    if (!lookup.step())
        return std::nullopt;
    return IdentityColumn{lookup.columnText(0), lookup.columnInt(1), lookup.columnInt(2)};
}

Value lastIdentityValue(storage::SqliteConnection& connection, const std::string& table) {
    auto lookup =
        connection.prepareCached("SELECT last FROM " + identityColumnsTable(table) + byTable());
    lookup.bind(1, table);
    return lookup.step() ? lookup.column(0) : Value{Null{}};
}

} // namespace standin::engine
