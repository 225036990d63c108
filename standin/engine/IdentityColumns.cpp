#include "engine/IdentityColumns.h"

#include "storage/TextCollation.h"

namespace standin::engine {

namespace {

bool identityTableExists(storage::SqliteConnection& connection) {
    auto lookup =
        connection.prepareCached("SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = "
                                 "'__standin_identity_columns'");
    return lookup.step();
}

std::string byTable() {
    return std::string(" WHERE tbl = ?1 COLLATE ") + storage::kCollationName;
}

} // namespace

void registerIdentityColumn(storage::SqliteConnection& connection, const std::string& table,
                            const std::string& column, const sql::IdentitySpec& spec) {
    connection.exec(std::string("CREATE TABLE IF NOT EXISTS ") + kIdentityColumnsTable +
                    " (tbl TEXT PRIMARY KEY, col TEXT NOT NULL, seed INTEGER NOT NULL, "
                    "increment INTEGER NOT NULL, last INTEGER)");
    auto insert = connection.prepare(std::string("INSERT INTO ") + kIdentityColumnsTable +
                                     " VALUES (?1, ?2, ?3, ?4, NULL)");
    insert.bind(1, table);
    insert.bind(2, column);
    insert.bind(3, spec.seed);
    insert.bind(4, spec.increment);
    insert.step();
}

void forgetIdentityColumn(storage::SqliteConnection& connection, const std::string& table) {
    if (!identityTableExists(connection))
        return;
    auto remove =
        connection.prepare(std::string("DELETE FROM ") + kIdentityColumnsTable + byTable());
    remove.bind(1, table);
    remove.step();
}

std::optional<IdentityColumn> findIdentityColumn(storage::SqliteConnection& connection,
                                                 const std::string& table) {
    if (!identityTableExists(connection))
        return std::nullopt;
    auto lookup = connection.prepareCached(std::string("SELECT col, seed, increment FROM ") +
                                           kIdentityColumnsTable + byTable());
    lookup.bind(1, table);
    if (!lookup.step())
        return std::nullopt;
    return IdentityColumn{lookup.columnText(0), lookup.columnInt(1), lookup.columnInt(2)};
}

Value lastIdentityValue(storage::SqliteConnection& connection, const std::string& table) {
    auto lookup = connection.prepareCached(std::string("SELECT last FROM ") +
                                           kIdentityColumnsTable + byTable());
    lookup.bind(1, table);
    return lookup.step() ? lookup.column(0) : Value{Null{}};
}

} // namespace standin::engine
