#include "engine/procedures/ReportingProcedures.h"

#include "common/Messages.h"
#include "common/ServerCollation.h"
#include "engine/catalog/NameResolver.h"
#include "engine/catalog/ServerRelease.h"
#include "engine/catalog/SystemViews.h"
#include "engine/catalog/ViewColumns.h"
#include "engine/procedures/FileSystemProcedures.h"
#include "engine/procedures/RegistryProcedures.h"
#include "engine/session/ProcedureArguments.h"
#include "engine/values/SqliteFunctions.h"
#include "storage/TextCollation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace standin::engine {

namespace {

using namespace view_columns;

const std::vector<ColumnInfo> kTableColumns = {
    column("TABLE_QUALIFIER", sysname(), true), column("TABLE_OWNER", sysname(), true),
    column("TABLE_NAME", sysname(), true),      column("TABLE_TYPE", varchar(32), true),
    column("REMARKS", varchar(254), true),
};

const std::vector<ColumnInfo> kColumnColumns = {
    column("TABLE_QUALIFIER", sysname(), true),
    column("TABLE_OWNER", sysname(), true),
    column("TABLE_NAME", sysname(), true),
    column("COLUMN_NAME", sysname(), true),
    column("DATA_TYPE", smallint(), true),
    column("TYPE_NAME", sysname(), true),
    column("PRECISION", integer(), true),
    column("LENGTH", integer(), true),
    column("SCALE", smallint(), true),
    column("RADIX", smallint(), true),
    column("NULLABLE", smallint(), true),
    column("REMARKS", varchar(254), true),
    column("COLUMN_DEF", nvarchar(4000), true),
    column("SQL_DATA_TYPE", smallint(), true),
    column("SQL_DATETIME_SUB", smallint(), true),
    column("CHAR_OCTET_LENGTH", integer(), true),
    column("ORDINAL_POSITION", integer(), true),
    column("IS_NULLABLE", varchar(254), true),
    column("SS_DATA_TYPE", tinyint(), true),
};

const std::vector<ColumnInfo> kKeyColumns = {
    column("TABLE_QUALIFIER", sysname(), true),
    column("TABLE_OWNER", sysname(), true),
    column("TABLE_NAME", sysname()),
    column("COLUMN_NAME", sysname()),
    column("KEY_SEQ", smallint(), true),
    column("PK_NAME", sysname(), true),
};

const std::vector<ColumnInfo> kTypeColumns = {
    column("TYPE_NAME", sysname()),
    column("DATA_TYPE", smallint()),
    column("PRECISION", integer(), true),
    column("LITERAL_PREFIX", varchar(32), true),
    column("LITERAL_SUFFIX", varchar(32), true),
    column("CREATE_PARAMS", varchar(32), true),
    column("NULLABLE", smallint()),
    column("CASE_SENSITIVE", smallint()),
    column("SEARCHABLE", smallint()),
    column("UNSIGNED_ATTRIBUTE", smallint(), true),
    column("MONEY", smallint()),
    column("AUTO_INCREMENT", smallint(), true),
    column("LOCAL_TYPE_NAME", sysname(), true),
    column("MINIMUM_SCALE", smallint(), true),
    column("MAXIMUM_SCALE", smallint(), true),
    column("SQL_DATA_TYPE", smallint()),
    column("SQL_DATETIME_SUB", smallint(), true),
    column("NUM_PREC_RADIX", integer(), true),
    column("INTERVAL_PRECISION", smallint(), true),
    column("USERTYPE", smallint(), true),
};

const std::vector<ColumnInfo> kWhoColumns = {
    column("spid", smallint()),        column("ecid", smallint()),
    column("status", nchar(30)),       column("loginame", nchar(128), true),
    column("hostname", nchar(128)),    column("blk", textType(TypeId::Char, 5), true),
    column("dbname", sysname(), true), column("cmd", nchar(16)),
    column("request_id", integer()),
};

const std::vector<ColumnInfo> kHelpDbColumns = {
    column("name", sysname(), true),          column("db_size", nvarchar(13), true),
    column("owner", sysname(), true),         column("dbid", smallint()),
    column("created", nvarchar(11)),          column("status", nvarchar(600), true),
    column("compatibility_level", tinyint()),
};

const std::vector<ColumnInfo> kHelpDbFileColumns = {
    column("name", sysname()),
    column("fileid", smallint()),
    column("filename", nvarchar(260)),
    column("filegroup", nvarchar(128), true),
    column("size", nvarchar(18), true),
    column("maxsize", nvarchar(18), true),
    column("growth", nvarchar(18), true),
    column("usage", varchar(9)),
};

// What a call asks for: names as LIKE patterns, as the procedures take them by default.
struct CatalogFilter {
    std::string name = "%";
    std::string owner = "%";
    std::string column = "%";
    std::vector<std::string> types; // sp_tables' @table_type: 'TABLE','VIEW'; empty: all
    bool odbc3 = false;
};

bool matches(const std::string& value, const std::string& pattern) {
    return likeMatches(value, pattern, 0);
}

// "'TABLE', 'VIEW'" as sp_tables takes it: the names between quotes.
std::vector<std::string> quotedNames(const std::string& list) {
    std::vector<std::string> names;
    for (std::size_t open = list.find('\''); open != std::string::npos;) {
        std::size_t close = list.find('\'', open + 1);
        if (close == std::string::npos)
            break;
        names.push_back(list.substr(open + 1, close - open - 1));
        open = list.find('\'', close + 1);
    }
    return names;
}

// The parameters both procedures begin with: @table_name, @table_owner, @table_qualifier.
// 15250 when the qualifier names another database than the current one.
CatalogFilter tableFilter(const ExecutionContext& context, const sql::Execute& exec) {
    auto argument = [&](std::string_view name, std::size_t position) {
        return procedureArgument(exec, context.variables, name, position);
    };
    CatalogFilter filter;
    filter.name = argument("table_name", 0).value_or("%");
    filter.owner = argument("table_owner", 1).value_or("%");
    if (auto qualifier = argument("table_qualifier", 2);
        qualifier && !qualifier->empty() &&
        !storage::equalText(*qualifier, context.session.currentDatabase()))
        throw SqlError(msg::qualifierNotCurrentDatabase());
    return filter;
}

bool typeWanted(const CatalogFilter& filter, const char* type) {
    return filter.types.empty() ||
           std::any_of(filter.types.begin(), filter.types.end(),
                       [&](const std::string& wanted) { return storage::equalText(wanted, type); });
}

std::vector<ResolvedTable> currentTables(const ExecutionContext& context) {
    storage::DatabaseInfo database = context.currentDatabase();
    NameResolver resolver(context, database, context.session.connectionFor(database));
    return resolver.userTables();
}

// The user tables as TABLE, the system views as VIEW under their schema (sys for the
// compatibility views), in the order the procedure sorts them.
std::vector<Row> tableRows(const ExecutionContext& context, const CatalogFilter& filter) {
    const std::string database = context.session.currentDatabase();
    std::vector<Row> rows;
    auto add = [&](const std::string& owner, const std::string& name, const char* type) {
        if (matches(owner, filter.owner) && matches(name, filter.name) && typeWanted(filter, type))
            rows.push_back({database, owner, name, std::string(type), Null{}});
    };
    for (const ResolvedTable& table : currentTables(context))
        add("dbo", table.name, "TABLE");
    for (const SystemView* view : allSystemViews(serverRelease(context.server)))
        add(*view->schema ? view->schema : "sys", view->name, "VIEW");
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(std::get<std::string>(a[3]), std::get<std::string>(a[2])) <
               std::tie(std::get<std::string>(b[3]), std::get<std::string>(b[2]));
    });
    return rows;
}

Value maybe(bool present, std::int64_t value) {
    return present ? Value(value) : Value(Null{});
}

// ODBC gives a uniqueidentifier the size of its text, 36 characters.
constexpr std::int64_t kGuidColumnSize = 36;

// ODBC's SQL_DATETIME_SUB of the types whose SQL_DATA_TYPE is SQL_DATETIME (9): 1 for a
// date, 3 for a timestamp; time and datetimeoffset have driver-specific types of their own.
std::optional<std::int64_t> dateTimeSubcode(TypeId id) {
    if (id == TypeId::Date)
        return 1;
    if (id == TypeId::DateTime || id == TypeId::SmallDateTime || id == TypeId::DateTime2)
        return 3;
    return std::nullopt;
}

// The bytes of the ODBC structure a date and time value is read into.
std::int64_t odbcStructLength(TypeId id) {
    switch (id) {
    case TypeId::Date:
        return 6;
    case TypeId::Time:
        return 12;
    case TypeId::DateTimeOffset:
        return 20;
    default:
        return 16;
    }
}

// One column as sp_columns describes it.
Row columnRow(const std::string& database, const ResolvedTable& table, const ColumnInfo& column,
              std::int64_t position, bool odbc3) {
    const SqlType& type = column.type;
    const bool text = isCharacter(type.id);
    const bool temporal = isTemporal(type.id);
    const auto subcode = dateTimeSubcode(type.id);
    const bool floating = type.id == TypeId::Float;
    const bool guid = type.id == TypeId::UniqueIdentifier;
    const bool identity = table.identity && storage::equalText(table.identity->column, column.name);
    const std::int64_t precision = text       ? type.length
                                   : floating ? 15
                                   : guid     ? kGuidColumnSize
                                              : catalogPrecision(type);
    const std::int64_t length = type.id == TypeId::Decimal || type.id == TypeId::Money
                                    ? precision + 2
                                : temporal ? odbcStructLength(type.id)
                                           : storageSize(type);
    const int odbcType = odbcDataType(type, odbc3);
    return {database,
            std::string("dbo"),
            table.name,
            column.name,
            std::int64_t{odbcType},
            catalogTypeName(type) + (identity ? " identity" : ""),
            precision,
            length,
            maybe(!text && !floating && !guid, catalogScale(type)),
            maybe(!text && !temporal && !guid, 10),
            std::int64_t{column.nullable ? 1 : 0},
            Null{},
            Null{},
            std::int64_t{subcode ? 9 : odbcType},
            maybe(subcode.has_value(), subcode.value_or(0)),
            maybe(text, storageSize(type)),
            position,
            std::string(column.nullable ? "YES" : "NO"),
            std::int64_t{systemTypeId(type)}};
}

// The user tables a filter names: all of them are dbo's. sp_columns takes the name as a
// pattern, sp_pkeys as it is.
std::vector<ResolvedTable> filteredTables(const ExecutionContext& context,
                                          const CatalogFilter& filter, bool namePattern) {
    std::vector<ResolvedTable> tables;
    if (!matches("dbo", filter.owner))
        return tables;
    for (ResolvedTable& table : currentTables(context))
        if (namePattern ? matches(table.name, filter.name)
                        : storage::equalText(table.name, filter.name))
            tables.push_back(std::move(table));
    return tables;
}

std::vector<Row> columnRows(const ExecutionContext& context, const CatalogFilter& filter) {
    const std::string database = context.session.currentDatabase();
    std::vector<Row> rows;
    for (const ResolvedTable& table : filteredTables(context, filter, true)) {
        std::int64_t position = 0;
        for (const ColumnInfo& column : table.columns) {
            ++position;
            if (matches(column.name, filter.column))
                rows.push_back(columnRow(database, table, column, position, filter.odbc3));
        }
    }
    return rows;
}

// The primary key of each table the filter names, a row per key column, as sp_pkeys lists it.
std::vector<Row> keyRows(const ExecutionContext& context, const CatalogFilter& filter) {
    const std::string database = context.session.currentDatabase();
    std::vector<Row> rows;
    for (const ResolvedTable& table : filteredTables(context, filter, false)) {
        std::int64_t sequence = 0;
        for (const std::string& column : table.primaryKey)
            rows.push_back({database, std::string("dbo"), table.name, column, ++sequence,
                            std::string("PK__" + table.name)});
    }
    return rows;
}

// A type the server stores, as sp_datatype_info describes it to ODBC's SQLGetTypeInfo.
struct TypeDescription {
    const char* name;
    SqlType type;
    const char* quote;          // literal prefix and suffix; null: none
    const char* createParams;   // null: none
    bool autoIncrement = false; // int identity
};

// The scales a type takes, least and most; none for text and float.
std::optional<std::pair<std::int64_t, std::int64_t>> scaleRange(TypeId id) {
    switch (id) {
    case TypeId::Decimal:
        return std::pair<std::int64_t, std::int64_t>{0, 38};
    case TypeId::Money:
        return std::pair<std::int64_t, std::int64_t>{4, 4};
    case TypeId::DateTime:
        return std::pair<std::int64_t, std::int64_t>{3, 3};
    case TypeId::SmallDateTime:
        return std::pair<std::int64_t, std::int64_t>{0, 0};
    case TypeId::Time:
    case TypeId::DateTime2:
    case TypeId::DateTimeOffset:
        return std::pair<std::int64_t, std::int64_t>{0, 7};
    default:
        if (isInteger(id))
            return std::pair<std::int64_t, std::int64_t>{0, 0};
        return std::nullopt;
    }
}

Row typeRow(const TypeDescription& described, bool odbc3) {
    const SqlType& type = described.type;
    const bool text = isCharacter(type.id);
    const auto subcode = dateTimeSubcode(type.id);
    const bool number = isNumeric(type.id) && type.id != TypeId::Bit;
    const std::int64_t dataType = odbcDataType(type, odbc3);
    const Value none = Null{};
    auto optional = [](const char* value) {
        return value ? Value(std::string(value)) : Value(Null{});
    };
    auto flag = [&](bool present, bool value) {
        return present ? Value(std::int64_t{value ? 1 : 0}) : none;
    };
    const std::int64_t precision = text                       ? (isNational(type.id) ? 4000 : 8000)
                                   : type.id == TypeId::Float ? 15
                                   : type.id == TypeId::UniqueIdentifier ? kGuidColumnSize
                                                                         : catalogPrecision(type);
    const auto scales = scaleRange(type.id);
    return {std::string(described.name),
            dataType,
            precision,
            optional(described.quote),
            optional(described.quote && *described.quote == 'N' ? "'" : described.quote),
            optional(described.createParams),
            std::int64_t{1},
            std::int64_t{0},
            std::int64_t{text ? 3 : 2},
            flag(number, false),
            std::int64_t{type.id == TypeId::Money ? 1 : 0},
            flag(number, described.autoIncrement),
            std::string(described.name),
            scales ? Value(scales->first) : none,
            scales ? Value(scales->second) : none,
            std::int64_t{subcode ? 9 : dataType},
            subcode ? Value(*subcode) : none,
            number ? Value(std::int64_t{type.id == TypeId::Float ? 2 : 10}) : none,
            none,
            none};
}

std::vector<Row> typeRows(std::optional<std::int64_t> wanted, bool odbc3) {
    static const TypeDescription types[] = {
        {"bit", intType(TypeId::Bit), nullptr, nullptr},
        {"tinyint", intType(TypeId::TinyInt), nullptr, nullptr},
        {"bigint", intType(TypeId::BigInt), nullptr, nullptr},
        {"char", textType(TypeId::Char, 8000), "'", "length"},
        {"decimal", decimalType(38, 0), nullptr, "precision,scale"},
        {"numeric", decimalType(38, 0), nullptr, "precision,scale"},
        {"money", intType(TypeId::Money), "$", nullptr},
        {"int", intType(TypeId::Int), nullptr, nullptr},
        {"int identity", intType(TypeId::Int), nullptr, nullptr, true},
        {"smallint", intType(TypeId::SmallInt), nullptr, nullptr},
        {"float", intType(TypeId::Float), nullptr, nullptr},
        {"varchar", textType(TypeId::VarChar, 8000), "'", "max length"},
        {"datetime", intType(TypeId::DateTime), "'", nullptr},
        {"date", temporalType(TypeId::Date), "'", nullptr},
        {"datetime2", temporalType(TypeId::DateTime2), "'", "scale"},
        {"smalldatetime", temporalType(TypeId::SmallDateTime), "'", nullptr},
        {"nchar", textType(TypeId::NChar, 4000), "N'", "length"},
        {"nvarchar", textType(TypeId::NVarChar, 4000), "N'", "max length"},
        {"time", temporalType(TypeId::Time), "'", "scale"},
        {"datetimeoffset", temporalType(TypeId::DateTimeOffset), "'", "scale"},
        {"uniqueidentifier", intType(TypeId::UniqueIdentifier), "'", nullptr},
    };
    std::vector<Row> rows;
    for (const TypeDescription& described : types)
        if (!wanted || *wanted == 0 || *wanted == odbcDataType(described.type, odbc3))
            rows.push_back(typeRow(described, odbc3));
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::get<std::int64_t>(a[1]) < std::get<std::int64_t>(b[1]);
    });
    return rows;
}

std::optional<std::string> argument(const ExecutionContext& context, const sql::Execute& exec,
                                    std::string_view name, std::size_t position) {
    return procedureArgument(exec, context.variables, name, position);
}

// 201 for a procedure called without its table.
void requireTableName(const ExecutionContext& context, const sql::Execute& exec,
                      const char* procedure) {
    if (!argument(context, exec, "table_name", 0))
        throw SqlError(msg::parameterNotSupplied(procedure, "@table_name"));
}

// sp_tables @table_name, @table_owner, @table_qualifier, @table_type
void listTables(const ExecutionContext& context, const sql::Execute& exec) {
    CatalogFilter filter = tableFilter(context, exec);
    filter.types = quotedNames(argument(context, exec, "table_type", 3).value_or(""));
    sendResult(context, kTableColumns, tableRows(context, filter));
}

// sp_columns @table_name, @table_owner, @table_qualifier, @column_name, @ODBCVer
void listColumns(const ExecutionContext& context, const sql::Execute& exec) {
    requireTableName(context, exec, "sp_columns");
    CatalogFilter filter = tableFilter(context, exec);
    filter.column = argument(context, exec, "column_name", 3).value_or("%");
    filter.odbc3 = argument(context, exec, "ODBCVer", 4).value_or("2") == "3";
    sendResult(context, kColumnColumns, columnRows(context, filter));
}

// sp_pkeys @table_name, @table_owner, @table_qualifier
void listKeys(const ExecutionContext& context, const sql::Execute& exec) {
    requireTableName(context, exec, "sp_pkeys");
    sendResult(context, kKeyColumns, keyRows(context, tableFilter(context, exec)));
}

// sp_datatype_info @data_type, @ODBCVer
void listTypes(const ExecutionContext& context, const sql::Execute& exec) {
    const auto wanted = argument(context, exec, "data_type", 0);
    const bool odbc3 = argument(context, exec, "ODBCVer", 1).value_or("2") == "3";
    sendResult(
        context, kTypeColumns,
        typeRows(wanted ? std::optional<std::int64_t>(std::atoll(wanted->c_str())) : std::nullopt,
                 odbc3));
}

// The rows of a system view as a statement on `database` would read them.
std::vector<Row> viewRows(const ExecutionContext& context, const char* view,
                          const storage::DatabaseInfo& database) {
    return findSystemView(serverRelease(context.server), "", view)
        ->rows(ViewSource{context.server, database, {}});
}

std::string text(const Value& value) {
    const auto* held = std::get_if<std::string>(&value);
    return held ? *held : std::string();
}

std::string trimmed(const Value& value) {
    std::string result = text(value);
    result.erase(result.find_last_not_of(' ') + 1);
    return result;
}

// sp_who [@loginame]: the sessions from sysprocesses; a number names one session, 'active'
// leaves out the sleeping ones, other text names a login.
void listSessions(const ExecutionContext& context, const sql::Execute& exec) {
    const auto wanted = argument(context, exec, "loginame", 0);
    const bool byNumber =
        wanted && !wanted->empty() && std::all_of(wanted->begin(), wanted->end(), ::isdigit);
    std::vector<Row> rows;
    for (const Row& process : viewRows(context, "sysprocesses", context.currentDatabase())) {
        const std::int64_t spid = std::get<std::int64_t>(process[0]);
        const std::string status = trimmed(process[15]);
        if (byNumber && spid != std::atoll(wanted->c_str()))
            continue;
        if (wanted && !byNumber && storage::equalText(*wanted, "active") && status == "sleeping")
            continue;
        if (wanted && !byNumber && !storage::equalText(*wanted, "active") &&
            !storage::equalText(trimmed(process[24]), *wanted))
            continue;
        auto database =
            context.server.catalog->find(static_cast<int>(std::get<std::int64_t>(process[6])));
        rows.push_back({process[0], process[13], process[15], process[24], process[16],
                        std::string("0    "), database ? Value(database->name) : Value(Null{}),
                        process[19], std::int64_t{0}});
    }
    sendResult(context, kWhoColumns, std::move(rows));
}

// "     16.00 MB", as sp_helpdb writes sizes.
std::string megabytes(std::int64_t pages) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%10.2f MB", static_cast<double>(pages) * 8 / 1024);
    return buffer;
}

// "Dec 17 2026" from datetime text.
std::string createdDate(const std::string& dateTime) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int month = std::atoi(dateTime.substr(5, 2).c_str());
    if (dateTime.size() < 10 || month < 1 || month > 12)
        return dateTime;
    return std::string(months[month - 1]) + " " + dateTime.substr(8, 2) + " " +
           dateTime.substr(0, 4);
}

Row helpDbRow(const ExecutionContext& context, const storage::DatabaseInfo& database) {
    std::int64_t pages = 0;
    for (const Row& file : viewRows(context, "sysfiles", database))
        pages += std::get<std::int64_t>(file[2]);
    const bool offline = database.state == storage::DatabaseState::Offline;
    const bool simple = database.dbid == 1 || database.dbid == 2;
    const ServerRelease& release = serverRelease(context.server);
    return {database.name,
            megabytes(pages),
            std::string("sa"),
            std::int64_t{database.dbid},
            createdDate(database.created),
            std::string("Status=") + (offline ? "OFFLINE" : "ONLINE") +
                ", Updateability=READ_WRITE, UserAccess=MULTI_USER, Recovery=" +
                (simple ? "SIMPLE" : "FULL") +
                ", Version=" + std::to_string(release.databaseVersion) +
                ", Collation=" + serverCollation().name + ", SQLSortOrder=52",
            std::int64_t{release.compatibilityLevel}};
}

std::vector<Row> helpDbFileRows(const ExecutionContext& context,
                                const storage::DatabaseInfo& database) {
    std::vector<Row> rows;
    for (const Row& file : viewRows(context, "sysfiles", database)) {
        const bool log = std::get<std::int64_t>(file[1]) == 0;
        const std::int64_t kilobytes = std::get<std::int64_t>(file[2]) * 8;
        rows.push_back(
            {file[7], file[0], file[8], log ? Value(Null{}) : Value(std::string("PRIMARY")),
             std::to_string(kilobytes) + " KB", std::string("Unlimited"),
             std::string(log ? "10%" : "8192 KB"), std::string(log ? "log only" : "data only")});
    }
    return rows;
}

// sp_helpdb [@dbname]: every database, or one and then its files. 15010 for an unknown name.
void describeDatabases(const ExecutionContext& context, const sql::Execute& exec) {
    const auto wanted = argument(context, exec, "dbname", 0);
    std::vector<Row> rows;
    if (!wanted) {
        for (const storage::DatabaseInfo& database : context.server.catalog->databases())
            rows.push_back(helpDbRow(context, database));
        sendResult(context, kHelpDbColumns, std::move(rows));
        return;
    }
    auto database = context.server.catalog->find(*wanted);
    if (!database)
        throw SqlError(msg::databaseDoesNotExist(*wanted));
    sendResult(context, kHelpDbColumns, {helpDbRow(context, *database)});
    sendResult(context, kHelpDbFileColumns, helpDbFileRows(context, *database));
}

struct ReportingProcedure {
    const char* name;
    void (*run)(const ExecutionContext&, const sql::Execute&);
};

// sp_datatype_info_100 is the name drivers call from SQL Server 2008 on.
const ReportingProcedure kProcedures[] = {
    {"sp_tables", listTables},
    {"sp_columns", listColumns},
    {"sp_pkeys", listKeys},
    {"sp_datatype_info", listTypes},
    {"sp_datatype_info_100", listTypes},
    {"sp_who", listSessions},
    {"sp_helpdb", describeDatabases},
    {"xp_fixeddrives", listFixedDrives},
    {"xp_dirtree", listDirectoryTree},
    {"xp_delete_file", deleteOldFiles},
    {"xp_fileexist", checkFileExists},
    {"xp_instance_regread", readInstanceRegistry},
};

const ReportingProcedure* findProcedure(const ServerContext& server, const sql::Execute& exec) {
    for (const ReportingProcedure& procedure : kProcedures)
        if (storage::equalText(exec.procedure.object(), procedure.name))
            return serverRelease(server).has(procedure.name) ? &procedure : nullptr;
    return nullptr;
}

} // namespace

void sendResult(const ExecutionContext& context, const std::vector<ColumnInfo>& columns,
                std::vector<Row> rows) {
    context.sink.columns(columns);
    for (const Row& row : rows)
        context.sink.row(row);
    StatementOutcome outcome;
    outcome.rowCount = context.reportedCount(rows.size());
    outcome.command = CurrentCommand::Select;
    outcome.inProcedure = true;
    context.sink.statementDone(outcome);
}

bool isReportingProcedure(const ServerContext& server, const sql::Execute& exec) {
    return findProcedure(server, exec) != nullptr;
}

void runReportingProcedure(const ExecutionContext& context, const sql::Execute& exec) {
    findProcedure(context.server, exec)->run(context, exec);
    context.sink.returnStatus(0);
    context.sink.statementDone({std::nullopt, false, CurrentCommand::Execute, true});
}

} // namespace standin::engine
