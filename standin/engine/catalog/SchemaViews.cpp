// The views that describe a database's own tables and columns: sys.objects, sys.tables,
// sys.columns, sysobjects, INFORMATION_SCHEMA.TABLES and INFORMATION_SCHEMA.COLUMNS. They
// list the user tables only; the stand-in has no views, procedures or constraints as
// objects of their own.
#include "common/ServerCollation.h"
#include "engine/catalog/SystemViews.h"
#include "engine/catalog/ViewColumns.h"
#include "storage/TextCollation.h"

namespace standin::engine {

namespace {

using namespace view_columns;

const std::int64_t kNo = 0;
const std::int64_t kYes = 1;
constexpr std::int64_t kDboSchemaId = 1;

Value nullableInt(bool present, std::int64_t value) {
    return present ? Value(value) : Value(Null{});
}

// The columns sys.objects and sys.tables begin with.
std::vector<ColumnInfo> objectColumns() {
    return {
        column("name", sysname()),
        column("object_id", integer()),
        column("principal_id", integer(), true),
        column("schema_id", integer()),
        column("parent_object_id", integer()),
        column("type", textType(TypeId::Char, 2), true),
        column("type_desc", nvarchar(60), true),
        column("create_date", datetime()),
        column("modify_date", datetime()),
        column("is_ms_shipped", bit()),
        column("is_published", bit()),
        column("is_schema_published", bit()),
    };
}

Row objectRow(const ResolvedTable& table, const storage::DatabaseInfo& database) {
    return {table.name,
            std::int64_t{table.objectId},
            Null{},
            kDboSchemaId,
            kNo,
            std::string("U "),
            std::string("USER_TABLE"),
            database.created,
            database.created,
            kNo,
            kNo,
            kNo};
}

const std::vector<ColumnInfo> kObjects = objectColumns();

const std::vector<ColumnInfo> kTables = [] {
    std::vector<ColumnInfo> columns = objectColumns();
    const std::vector<ColumnInfo> more = {
        column("lob_data_space_id", integer()),
        column("filestream_data_space_id", integer(), true),
        column("max_column_id_used", integer()),
        column("lock_on_bulk_load", bit()),
        column("uses_ansi_nulls", bit(), true),
        column("is_replicated", bit(), true),
        column("has_replication_filter", bit(), true),
        column("is_merge_published", bit(), true),
        column("is_sync_tran_subscribed", bit(), true),
        column("has_unchecked_assembly_data", bit()),
        column("text_in_row_limit", integer(), true),
        column("large_value_types_out_of_row", bit(), true),
        column("is_tracked_by_cdc", bit(), true),
        column("lock_escalation", tinyint(), true),
        column("lock_escalation_desc", nvarchar(60), true),
    };
    columns.insert(columns.end(), more.begin(), more.end());
    return columns;
}();

const std::vector<ColumnInfo> kColumns = {
    column("object_id", integer()),
    column("name", sysname(), true),
    column("column_id", integer()),
    column("system_type_id", tinyint()),
    column("user_type_id", integer()),
    column("max_length", smallint()),
    column("precision", tinyint()),
    column("scale", tinyint()),
    column("collation_name", sysname(), true),
    column("is_nullable", bit(), true),
    column("is_ansi_padded", bit()),
    column("is_rowguidcol", bit()),
    column("is_identity", bit()),
    column("is_computed", bit()),
    column("is_filestream", bit()),
    column("is_replicated", bit(), true),
    column("is_non_sql_subscribed", bit(), true),
    column("is_merge_published", bit(), true),
    column("is_dts_replicated", bit(), true),
    column("is_xml_document", bit()),
    column("xml_collection_id", integer()),
    column("default_object_id", integer()),
    column("rule_object_id", integer()),
    column("is_sparse", bit(), true),
    column("is_column_set", bit(), true),
};

const std::vector<ColumnInfo> kSysObjects = {
    column("name", sysname()),
    column("id", integer()),
    column("xtype", textType(TypeId::Char, 2)),
    column("uid", smallint(), true),
    column("info", smallint(), true),
    column("status", integer(), true),
    column("base_schema_ver", integer(), true),
    column("replinfo", integer(), true),
    column("parent_obj", integer()),
    column("crdate", datetime()),
    column("ftcatid", smallint(), true),
    column("schema_ver", integer(), true),
    column("stats_schema_ver", integer(), true),
    column("type", textType(TypeId::Char, 2), true),
    column("userstat", smallint(), true),
    column("sysstat", smallint(), true),
    column("indexdel", smallint(), true),
    column("refdate", datetime()),
    column("version", integer(), true),
    column("deltrig", integer(), true),
    column("instrig", integer(), true),
    column("updtrig", integer(), true),
    column("seltrig", integer(), true),
    column("category", integer(), true),
    column("cache", smallint(), true),
};

const std::vector<ColumnInfo> kInformationTables = {
    column("TABLE_CATALOG", nvarchar(128), true),
    column("TABLE_SCHEMA", nvarchar(128), true),
    column("TABLE_NAME", sysname()),
    column("TABLE_TYPE", varchar(10), true),
};

const std::vector<ColumnInfo> kInformationColumns = {
    column("TABLE_CATALOG", nvarchar(128), true),
    column("TABLE_SCHEMA", nvarchar(128), true),
    column("TABLE_NAME", sysname()),
    column("COLUMN_NAME", sysname(), true),
    column("ORDINAL_POSITION", integer(), true),
    column("COLUMN_DEFAULT", nvarchar(4000), true),
    column("IS_NULLABLE", varchar(3), true),
    column("DATA_TYPE", nvarchar(128), true),
    column("CHARACTER_MAXIMUM_LENGTH", integer(), true),
    column("CHARACTER_OCTET_LENGTH", integer(), true),
    column("NUMERIC_PRECISION", tinyint(), true),
    column("NUMERIC_PRECISION_RADIX", smallint(), true),
    column("NUMERIC_SCALE", integer(), true),
    column("DATETIME_PRECISION", smallint(), true),
    column("CHARACTER_SET_CATALOG", sysname(), true),
    column("CHARACTER_SET_SCHEMA", sysname(), true),
    column("CHARACTER_SET_NAME", sysname(), true),
    column("COLLATION_CATALOG", sysname(), true),
    column("COLLATION_SCHEMA", sysname(), true),
    column("COLLATION_NAME", sysname(), true),
    column("DOMAIN_CATALOG", sysname(), true),
    column("DOMAIN_SCHEMA", sysname(), true),
    column("DOMAIN_NAME", sysname(), true),
};

bool isIdentity(const ResolvedTable& table, const ColumnInfo& column) {
    return table.identity && storage::equalText(table.identity->column, column.name);
}

Value collationOf(const SqlType& type) {
    return isCharacter(type.id) ? Value(serverCollation().name) : Value(Null{});
}

std::vector<Row> objectRows(const ViewSource& source) {
    std::vector<Row> rows;
    for (const ResolvedTable& table : source.userTables())
        rows.push_back(objectRow(table, source.database));
    return rows;
}

std::vector<Row> tableRows(const ViewSource& source) {
    std::vector<Row> rows;
    for (const ResolvedTable& table : source.userTables()) {
        Row row = objectRow(table, source.database);
        const Row more = {kNo, Null{}, static_cast<std::int64_t>(table.columns.size()),
                          kNo, kYes,   kNo,
                          kNo, kNo,    kNo,
                          kNo, kNo,    kNo,
                          kNo, kNo,    std::string("TABLE")};
        row.insert(row.end(), more.begin(), more.end());
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Row> columnRows(const ViewSource& source) {
    std::vector<Row> rows;
    for (const ResolvedTable& table : source.userTables()) {
        std::int64_t position = 0;
        for (const ColumnInfo& column : table.columns) {
            const SqlType& type = column.type;
            const std::int64_t typeId = systemTypeId(type);
            rows.push_back({std::int64_t{table.objectId},
                            column.name,
                            ++position,
                            typeId,
                            typeId,
                            std::int64_t{storageSize(type)},
                            std::int64_t{catalogPrecision(type)},
                            std::int64_t{catalogScale(type)},
                            collationOf(type),
                            std::int64_t{column.nullable ? 1 : 0},
                            std::int64_t{isCharacter(type.id) ? 1 : 0},
                            kNo,
                            std::int64_t{isIdentity(table, column) ? 1 : 0},
                            kNo,
                            kNo,
                            kNo,
                            kNo,
                            kNo,
                            kNo,
                            kNo,
                            kNo,
                            kNo,
                            kNo,
                            kNo,
                            kNo});
        }
    }
    return rows;
}

std::vector<Row> sysObjectRows(const ViewSource& source) {
    std::vector<Row> rows;
    const std::string& created = source.database.created;
    for (const ResolvedTable& table : source.userTables())
        rows.push_back({table.name,
                        std::int64_t{table.objectId},
                        std::string("U "),
                        kYes,
                        kNo,
                        kNo,
                        kNo,
                        kNo,
                        kNo,
                        created,
                        kNo,
                        kNo,
                        kNo,
                        std::string("U "),
                        kNo,
                        kNo,
                        kNo,
                        created,
                        kNo,
                        kNo,
                        kNo,
                        kNo,
                        kNo,
                        kNo,
                        kNo});
    return rows;
}

std::vector<Row> informationTableRows(const ViewSource& source) {
    std::vector<Row> rows;
    for (const ResolvedTable& table : source.userTables())
        rows.push_back(
            {source.database.name, std::string("dbo"), table.name, std::string("BASE TABLE")});
    return rows;
}

Row informationColumnRow(const ViewSource& source, const ResolvedTable& table,
                         const ColumnInfo& column, std::int64_t position) {
    const SqlType& type = column.type;
    const bool text = isCharacter(type.id);
    const bool number = isNumeric(type.id) && type.id != TypeId::Bit;
    const bool floating = type.id == TypeId::Float;
    const Value none = Null{};
    return {source.database.name,
            std::string("dbo"),
            table.name,
            column.name,
            position,
            none,
            std::string(column.nullable ? "YES" : "NO"),
            catalogTypeName(type),
            nullableInt(text, type.length),
            nullableInt(text, storageSize(type)),
            nullableInt(number, catalogPrecision(type)),
            nullableInt(number, floating ? 2 : 10),
            nullableInt(number && !floating, catalogScale(type)),
            nullableInt(isTemporal(type.id), fractionDigits(type)),
            none,
            none,
            text ? Value(std::string(isNational(type.id) ? "UNICODE" : "iso_1")) : none,
            none,
            none,
            collationOf(type),
            none,
            none,
            none};
}

std::vector<Row> informationColumnRows(const ViewSource& source) {
    std::vector<Row> rows;
    for (const ResolvedTable& table : source.userTables()) {
        std::int64_t position = 0;
        for (const ColumnInfo& column : table.columns)
            rows.push_back(informationColumnRow(source, table, column, ++position));
    }
    return rows;
}

} // namespace

const std::vector<SystemView>& schemaViews() {
    static const std::vector<SystemView> views = {
        {"sys", "objects", kObjects, objectRows, true},
        {"sys", "tables", kTables, tableRows, true},
        {"sys", "columns", kColumns, columnRows, true},
        {"", "sysobjects", kSysObjects, sysObjectRows, true},
        {"INFORMATION_SCHEMA", "TABLES", kInformationTables, informationTableRows, true},
        {"INFORMATION_SCHEMA", "COLUMNS", kInformationColumns, informationColumnRows, true},
    };
    return views;
}

} // namespace standin::engine
