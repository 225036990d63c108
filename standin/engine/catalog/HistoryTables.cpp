#include "engine/catalog/HistoryTables.h"

#include "common/Messages.h"
#include "engine/catalog/IdentityColumns.h"
#include "engine/catalog/NameResolver.h"
#include "engine/values/TypeSystem.h"
#include "storage/TextCollation.h"

namespace standin::engine {

namespace {

constexpr const char* kMsdb = "msdb";
constexpr const char* kTableNames[] = {"backupmediaset", "backupmediafamily", "backupset",
                                       "backupfile",     "restorehistory",    "restorefile"};

ColumnInfo nvarchar(const char* name, int length) {
    return {name, textType(TypeId::NVarChar, length), true};
}
ColumnInfo character(const char* name) {
    return {name, textType(TypeId::Char, 1), true};
}
ColumnInfo whole(const char* name, TypeId type) {
    return {name, intType(type), true};
}
ColumnInfo key(const char* name, TypeId type) {
    return {name, intType(type), false};
}
ColumnInfo numeric(const char* name, int precision) {
    return {name, decimalType(precision, 0), true};
}
ColumnInfo guid(const char* name) {
    return {name, intType(TypeId::UniqueIdentifier), true};
}
ColumnInfo date(const char* name) {
    return whole(name, TypeId::DateTime);
}
ColumnInfo bit(const char* name) {
    return whole(name, TypeId::Bit);
}

HistoryTable backupMediaSet() {
    return {"backupmediaset",
            {key("media_set_id", TypeId::Int), guid("media_uuid"),
             whole("media_family_count", TypeId::TinyInt), nvarchar("name", 128),
             nvarchar("description", 255), nvarchar("software_name", 128),
             whole("software_vendor_id", TypeId::Int), whole("MTF_major_version", TypeId::TinyInt),
             key("mirror_count", TypeId::TinyInt), bit("is_password_protected"),
             bit("is_compressed"), bit("is_encrypted")},
            {"media_set_id"},
            "media_set_id"};
}

HistoryTable backupMediaFamily() {
    return {"backupmediafamily",
            {key("media_set_id", TypeId::Int), key("family_sequence_number", TypeId::TinyInt),
             guid("media_family_id"), whole("media_count", TypeId::Int),
             nvarchar("logical_device_name", 128), nvarchar("physical_device_name", 260),
             whole("device_type", TypeId::TinyInt), whole("physical_block_size", TypeId::Int),
             key("mirror", TypeId::TinyInt)},
            {"media_set_id", "family_sequence_number", "mirror"}};
}

HistoryTable backupSet() {
    return {"backupset",
            {key("backup_set_id", TypeId::Int),
             {"backup_set_uuid", intType(TypeId::UniqueIdentifier), false},
             key("media_set_id", TypeId::Int),
             whole("first_family_number", TypeId::TinyInt),
             whole("first_media_number", TypeId::SmallInt),
             whole("last_family_number", TypeId::TinyInt),
             whole("last_media_number", TypeId::SmallInt),
             whole("catalog_family_number", TypeId::TinyInt),
             whole("catalog_media_number", TypeId::SmallInt),
             whole("position", TypeId::Int),
             date("expiration_date"),
             whole("software_vendor_id", TypeId::Int),
             nvarchar("name", 128),
             nvarchar("description", 255),
             nvarchar("user_name", 128),
             whole("software_major_version", TypeId::TinyInt),
             whole("software_minor_version", TypeId::TinyInt),
             whole("software_build_version", TypeId::SmallInt),
             whole("time_zone", TypeId::SmallInt),
             whole("mtf_minor_version", TypeId::TinyInt),
             numeric("first_lsn", 25),
             numeric("last_lsn", 25),
             numeric("checkpoint_lsn", 25),
             numeric("database_backup_lsn", 25),
             date("database_creation_date"),
             date("backup_start_date"),
             date("backup_finish_date"),
             character("type"),
             whole("sort_order", TypeId::SmallInt),
             whole("code_page", TypeId::SmallInt),
             whole("compatibility_level", TypeId::TinyInt),
             whole("database_version", TypeId::Int),
             numeric("backup_size", 20),
             nvarchar("database_name", 128),
             nvarchar("server_name", 128),
             nvarchar("machine_name", 128),
             whole("flags", TypeId::Int),
             whole("unicode_locale", TypeId::Int),
             whole("unicode_compare_style", TypeId::Int),
             nvarchar("collation_name", 128),
             bit("is_password_protected"),
             nvarchar("recovery_model", 60),
             bit("has_bulk_logged_data"),
             bit("is_snapshot"),
             bit("is_readonly"),
             bit("is_single_user"),
             bit("has_backup_checksums"),
             bit("is_damaged"),
             bit("begins_log_chain"),
             bit("has_incomplete_metadata"),
             bit("is_force_offline"),
             bit("is_copy_only"),
             guid("first_recovery_fork_guid"),
             guid("last_recovery_fork_guid"),
             numeric("fork_point_lsn", 25),
             guid("database_guid"),
             guid("family_guid"),
             numeric("differential_base_lsn", 25),
             guid("differential_base_guid"),
             numeric("compressed_backup_size", 20),
             nvarchar("key_algorithm", 32),
             {"encryptor_thumbprint", SqlType{TypeId::VarBinary, 20, 0, 0}, true},
             nvarchar("encryptor_type", 32),
             date("last_valid_restore_time"),
             nvarchar("compression_algorithm", 32)},
            {"backup_set_id"},
            "backup_set_id"};
}

HistoryTable backupFile() {
    return {"backupfile",
            {key("backup_set_id", TypeId::Int),
             whole("first_family_number", TypeId::TinyInt),
             whole("first_media_number", TypeId::SmallInt),
             nvarchar("filegroup_name", 128),
             whole("page_size", TypeId::Int),
             {"file_number", decimalType(10, 0), false},
             numeric("backed_up_page_count", 10),
             character("file_type"),
             numeric("source_file_block_size", 10),
             numeric("file_size", 20),
             nvarchar("logical_name", 128),
             nvarchar("physical_drive", 260),
             nvarchar("physical_name", 260),
             whole("state", TypeId::TinyInt),
             nvarchar("state_desc", 64),
             numeric("create_lsn", 25),
             numeric("drop_lsn", 25),
             guid("file_guid"),
             numeric("read_only_lsn", 25),
             numeric("read_write_lsn", 25),
             numeric("differential_base_lsn", 25),
             guid("differential_base_guid"),
             numeric("backup_size", 20),
             guid("filegroup_guid"),
             bit("is_readonly"),
             bit("is_present")},
            {"backup_set_id", "file_number"}};
}

HistoryTable restoreHistory() {
    return {"restorehistory",
            {key("restore_history_id", TypeId::Int), date("restore_date"),
             nvarchar("destination_database_name", 128), nvarchar("user_name", 128),
             whole("backup_set_id", TypeId::Int), character("restore_type"), bit("replace"),
             bit("recovery"), bit("restart"), date("stop_at"),
             whole("device_count", TypeId::TinyInt), nvarchar("stop_at_mark_name", 128),
             bit("stop_before")},
            {"restore_history_id"},
            "restore_history_id"};
}

HistoryTable restoreFile() {
    return {"restorefile",
            {key("restore_history_id", TypeId::Int), numeric("file_number", 10),
             nvarchar("destination_phys_drive", 260), nvarchar("destination_phys_name", 260)},
            {}};
}

bool inRelease(const ServerRelease& release, const HistoryTable& table, const ColumnInfo& column) {
    return release.has(std::string("msdb.dbo.") + table.name + "." + column.name);
}

bool tableExists(storage::SqliteConnection& connection, const char* table) {
    auto lookup = connection.prepare("SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND "
                                     "name = ?1 COLLATE " +
                                     std::string(storage::kCollationName));
    lookup.bind(1, std::string(table));
    return lookup.step();
}

void createTable(storage::SqliteConnection& connection, const HistoryTable& table) {
    std::string sql = "CREATE TABLE main." + storage::quoteIdentifier(table.name) + " (";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const ColumnInfo& column = table.columns[i];
        sql += (i ? ", " : "") + columnDeclaration(column) + (column.nullable ? "" : " NOT NULL");
    }
    if (!table.primaryKey.empty()) {
        sql += ", PRIMARY KEY (";
        for (std::size_t i = 0; i < table.primaryKey.size(); ++i)
            sql += (i ? ", " : "") + storage::quoteIdentifier(table.primaryKey[i]);
        sql += ")";
    }
    connection.exec(sql + ")");
    if (table.identity)
        registerIdentityColumn(connection, table.name, table.identity, sql::IdentitySpec{1, 1});
}

} // namespace

std::vector<HistoryTable> historyTables(const ServerRelease& release) {
    std::vector<HistoryTable> tables{backupMediaSet(), backupMediaFamily(), backupSet(),
                                     backupFile(),     restoreHistory(),    restoreFile()};
    for (HistoryTable& table : tables)
        std::erase_if(table.columns,
                      [&](const ColumnInfo& column) { return !inRelease(release, table, column); });
    return tables;
}

void createHistoryTables(const storage::Catalog& catalog, const ServerRelease& release) {
    auto msdb = catalog.find(kMsdb);
    if (!msdb)
        return;
    storage::SqliteConnection connection(msdb->dataFile().path,
                                         storage::SqliteConnection::Mode::OpenExisting);
    connection.exec("BEGIN IMMEDIATE");
    for (const HistoryTable& table : historyTables(release))
        if (!tableExists(connection, table.name))
            createTable(connection, table);
    connection.exec("COMMIT");
}

void requireHistoryPermission(bool sysadmin, const storage::DatabaseInfo& database,
                              const std::string& table, const char* permission) {
    if (sysadmin || !storage::equalText(database.name, kMsdb))
        return;
    for (const char* name : kTableNames)
        if (storage::equalText(name, table))
            throw SqlError(msg::permissionDenied(permission, name, kMsdb, "dbo"));
}

} // namespace standin::engine
