#include "engine/maintenance/BackupHistory.h"

#include "common/Messages.h"
#include "common/ServerCollation.h"
#include "engine/catalog/IdentityColumns.h"
#include "engine/interface/Engine.h"
#include "engine/maintenance/BackupSetFacts.h"
#include "engine/values/TypeSystem.h"
#include "engine/values/ValueConversion.h"
#include "storage/TextCollation.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <utility>

namespace standin::maintenance {

namespace {

using Fields = std::vector<std::pair<const char*, Value>>;

constexpr std::int64_t kDiskDevice = 2;
constexpr std::int64_t kPageSize = 8192;
const Value kNull = Null{};
const Value kNo = std::int64_t{0};
const Value kYes = std::int64_t{1};

// One history write: a transaction of its own on msdb, with rows stored as the tables'
// columns declare them.
class HistoryWriter {
public:
    explicit HistoryWriter(const storage::DatabaseInfo& msdb)
        : connection_(msdb.dataFile().path, storage::SqliteConnection::Mode::OpenExisting) {
        connection_.exec("BEGIN IMMEDIATE");
    }
    ~HistoryWriter() {
        if (connection_.inTransaction())
            connection_.exec("ROLLBACK");
    }

    void commit() { connection_.exec("COMMIT"); }

    // The next value of the table's identity column, taken.
    std::int64_t nextIdentity(const std::string& table) {
        auto advance = connection_.prepare(
            "UPDATE " + engine::identityColumnsTable(table) +
            " SET last = coalesce(last, seed - increment) + increment WHERE tbl = ?1");
        advance.bind(1, table);
        advance.step();
        return std::get<std::int64_t>(engine::lastIdentityValue(connection_, table));
    }

    // A row of the fields the table has: a table made by an earlier release lacks the columns
    // later ones brought, and keeps them NULL.
    void insert(const std::string& table, const Fields& fields) {
        const auto& columns = columnsOf(table);
        std::string names;
        std::string places;
        std::vector<Value> values;
        for (const auto& [name, value] : fields) {
            auto column = columns.find(name);
            if (column == columns.end())
                continue;
            names += (values.empty() ? "" : ", ") + storage::quoteIdentifier(name);
            places += (values.empty() ? "?" : ", ?");
            values.push_back(engine::convertForColumn(value, column->second, true));
        }
        auto statement = connection_.prepare("INSERT INTO main." + storage::quoteIdentifier(table) +
                                             " (" + names + ") VALUES (" + places + ")");
        for (std::size_t i = 0; i < values.size(); ++i)
            statement.bind(static_cast<int>(i + 1), values[i]);
        statement.step();
    }

    std::optional<std::int64_t> backupSetWithUuid(const std::string& uuid) {
        return firstNumber("SELECT backup_set_id FROM main.backupset WHERE backup_set_uuid = ?1",
                           uuid);
    }

    // The newest media set written to the device.
    std::optional<std::int64_t> mediaSetOnDevice(const std::string& device) {
        return firstNumber("SELECT max(media_set_id) FROM main.backupmediafamily WHERE "
                           "physical_device_name = ?1 COLLATE " +
                               std::string(storage::kCollationName),
                           device);
    }

private:
    std::optional<std::int64_t> firstNumber(const std::string& sql, const std::string& key) {
        auto query = connection_.prepare(sql);
        query.bind(1, key);
        if (!query.step())
            return std::nullopt;
        Value value = query.column(0);
        if (const auto* number = std::get_if<std::int64_t>(&value))
            return *number;
        return std::nullopt;
    }

    const std::map<std::string, SqlType>& columnsOf(const std::string& table) {
        auto& columns = columns_[table];
        if (!columns.empty())
            return columns;
        auto list = connection_.prepare("SELECT name, type FROM pragma_table_info(?1, 'main')");
        list.bind(1, table);
        while (list.step())
            columns.emplace(list.columnText(0),
                            engine::parseDeclaredType(list.columnText(1))
                                .value_or(engine::textType(TypeId::NVarChar, 4000)));
        return columns;
    }

    storage::SqliteConnection connection_;
    std::map<std::string, std::map<std::string, SqlType>> columns_;
};

std::string nowText() {
    return engine::dateTimeText(std::chrono::system_clock::now());
}

// The server's offset from UTC in quarters of an hour, as backupset.time_zone keeps it.
std::int64_t timeZoneQuarters() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_gmtoff / (15 * 60);
}

// The drive or root a path starts with: "C:\" of "C:\Data\x.mdf", "/" of "/var/x.mdf".
std::string driveOf(const std::string& path) {
    const auto separator = path.find_first_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// The media set the set went to: an appended set joins the one already on its device, the
// first set of a file starts one of its own.
std::int64_t mediaSetFor(HistoryWriter& writer, const RecordedSet& set) {
    if (set.position > 1)
        if (auto existing = writer.mediaSetOnDevice(set.device))
            return *existing;
    const std::int64_t id = writer.nextIdentity("backupmediaset");
    writer.insert("backupmediaset",
                  {{"media_set_id", id},
                   {"media_uuid", setPartGuid(set.header.setId, -1)},
                   {"media_family_count", std::int64_t{1}},
                   {"software_name", std::string("Microsoft SQL Server")},
                   {"software_vendor_id", std::int64_t{written_by::kSoftwareVendorId}},
                   {"MTF_major_version", std::int64_t{1}},
                   {"mirror_count", std::int64_t{1}},
                   {"is_password_protected", kNo},
                   {"is_compressed", kNo},
                   {"is_encrypted", kNo}});
    writer.insert("backupmediafamily", {{"media_set_id", id},
                                        {"family_sequence_number", std::int64_t{1}},
                                        {"media_family_id", setPartGuid(set.header.setId, -2)},
                                        {"media_count", std::int64_t{1}},
                                        {"physical_device_name", set.device},
                                        {"device_type", kDiskDevice},
                                        {"physical_block_size", std::int64_t{512}},
                                        {"mirror", std::int64_t{0}}});
    return id;
}

// What the server knows of a backup it made itself beyond the file's header.
struct MadeHere {
    std::string userName;
    std::string serverName;
    std::string machineName;
    std::string finished;
    const storage::DatabaseInfo& database;
};

Fields backupSetFields(std::int64_t id, std::int64_t mediaSet, const RecordedSet& set,
                       const MadeHere* here) {
    const backup::BackupSetHeader& header = set.header;
    const std::string started = backupTimeText(header.createdMs);
    const auto text = [&](const std::string MadeHere::*field) {
        return here ? Value(here->*field) : kNull;
    };
    const auto size = std::to_string(set.setBytes);
    return {
        {"backup_set_id", id},
        {"backup_set_uuid", setPartGuid(header.setId, 0)},
        {"media_set_id", mediaSet},
        {"first_family_number", std::int64_t{1}},
        {"first_media_number", std::int64_t{1}},
        {"last_family_number", std::int64_t{1}},
        {"last_media_number", std::int64_t{1}},
        {"catalog_family_number", std::int64_t{1}},
        {"catalog_media_number", std::int64_t{1}},
        {"position", std::int64_t{set.position}},
        {"software_vendor_id", std::int64_t{written_by::kSoftwareVendorId}},
        {"user_name", text(&MadeHere::userName)},
        {"software_major_version", std::int64_t{written_by::kSoftwareMajor}},
        {"software_minor_version", std::int64_t{written_by::kSoftwareMinor}},
        {"software_build_version", std::int64_t{written_by::kSoftwareBuild}},
        {"time_zone", timeZoneQuarters()},
        {"mtf_minor_version", std::int64_t{0}},
        {"database_creation_date", here ? Value(here->database.created) : kNull},
        {"backup_start_date", started},
        {"backup_finish_date", here ? Value(here->finished) : Value(started)},
        {"type", std::string("D")},
        {"sort_order", std::int64_t{written_by::kSortOrder}},
        {"code_page", std::int64_t{serverCollation().codePage}},
        {"compatibility_level", std::int64_t{written_by::kCompatibilityLevel}},
        {"database_version", std::int64_t{written_by::kDatabaseVersion}},
        {"backup_size", size},
        {"database_name", header.databaseName},
        {"server_name", text(&MadeHere::serverName)},
        {"machine_name", text(&MadeHere::machineName)},
        {"flags", std::int64_t{written_by::kFlags}},
        {"unicode_locale", std::int64_t{written_by::kUnicodeLocaleId}},
        {"unicode_compare_style", std::int64_t{written_by::kUnicodeComparisonStyle}},
        {"collation_name", serverCollation().name},
        {"is_password_protected", kNo},
        {"recovery_model",
         here ? Value(std::string(here->database.simpleRecovery() ? "SIMPLE" : "FULL")) : kNull},
        {"has_bulk_logged_data", kNo},
        {"is_snapshot", kNo},
        {"is_readonly", kNo},
        {"is_single_user", kNo},
        {"has_backup_checksums", kYes},
        {"is_damaged", kNo},
        {"begins_log_chain", kNo},
        {"has_incomplete_metadata", kNo},
        {"is_force_offline", kNo},
        {"is_copy_only", header.copyOnly ? kYes : kNo},
        {"compressed_backup_size", size}};
}

void insertBackupFiles(HistoryWriter& writer, std::int64_t backupSetId,
                       const backup::BackupSetHeader& header) {
    for (std::size_t i = 0; i < header.files.size(); ++i) {
        const backup::BackupFileEntry& file = header.files[i];
        const bool data = file.type == backup::FileType::Data;
        const auto number = static_cast<std::int64_t>(i + 1); // as FILELISTONLY numbers it
        writer.insert("backupfile",
                      {{"backup_set_id", backupSetId},
                       {"first_family_number", std::int64_t{1}},
                       {"first_media_number", std::int64_t{1}},
                       {"filegroup_name", data ? Value(std::string("PRIMARY")) : kNull},
                       {"page_size", kPageSize},
                       {"file_number", std::to_string(number)},
                       {"backed_up_page_count", std::to_string(pagesOf(file.size))},
                       {"file_type", std::string(data ? "D" : "L")},
                       {"source_file_block_size", std::to_string(written_by::kSourceBlockSize)},
                       {"file_size", std::to_string(file.size)},
                       {"logical_name", file.logicalName},
                       {"physical_drive", driveOf(file.physicalName)},
                       {"physical_name", file.physicalName},
                       {"state", std::int64_t{0}},
                       {"state_desc", std::string("ONLINE")},
                       {"create_lsn", std::string("0")},
                       {"drop_lsn", std::string("0")},
                       {"file_guid", setPartGuid(header.setId, number)},
                       {"backup_size", std::to_string(file.size)},
                       {"is_readonly", kNo},
                       {"is_present", kYes}});
    }
}

std::int64_t insertBackupSet(HistoryWriter& writer, const RecordedSet& set, const MadeHere* here) {
    const std::int64_t mediaSet = mediaSetFor(writer, set);
    const std::int64_t id = writer.nextIdentity("backupset");
    writer.insert("backupset", backupSetFields(id, mediaSet, set, here));
    insertBackupFiles(writer, id, set.header);
    return id;
}

void writeHistory(MaintenanceContext& context, const std::function<void(HistoryWriter&)>& write) {
    try {
        auto msdb = context.catalog.find("msdb");
        if (!msdb)
            return;
        HistoryWriter writer(*msdb);
        write(writer);
        writer.commit();
    } catch (const storage::SqliteError&) {
        context.info(msg::historyNotRecorded());
    }
}

} // namespace

void recordBackup(MaintenanceContext& context, const CompletedBackup& backup) {
    const engine::ServerContext& server = context.server;
    const MadeHere here{context.session.loginName(),
                        serverNameOf(server.machineName, server.instanceName), server.machineName,
                        nowText(), backup.database};
    writeHistory(context,
                 [&](HistoryWriter& writer) { insertBackupSet(writer, backup.set, &here); });
}

void recordRestore(MaintenanceContext& context, const CompletedRestore& restore) {
    writeHistory(context, [&](HistoryWriter& writer) {
        const auto known = writer.backupSetWithUuid(setPartGuid(restore.set.header.setId, 0));
        const std::int64_t backupSetId =
            known ? *known : insertBackupSet(writer, restore.set, nullptr);
        const std::int64_t id = writer.nextIdentity("restorehistory");
        writer.insert("restorehistory", {{"restore_history_id", id},
                                         {"restore_date", nowText()},
                                         {"destination_database_name", restore.database},
                                         {"user_name", context.session.loginName()},
                                         {"backup_set_id", backupSetId},
                                         {"restore_type", std::string("D")},
                                         {"replace", restore.replace ? kYes : kNo},
                                         {"recovery", kYes},
                                         {"restart", kNo},
                                         {"device_count", std::int64_t{1}},
                                         {"stop_before", kNo}});
        for (std::size_t i = 0; i < restore.files.size(); ++i)
            writer.insert("restorefile", {{"restore_history_id", id},
                                          {"file_number", std::to_string(i + 1)},
                                          {"destination_phys_drive", driveOf(restore.files[i])},
                                          {"destination_phys_name", restore.files[i]}});
    });
}

} // namespace standin::maintenance
