#include "engine/catalog/SystemViews.h"

#include "common/ServerCollation.h"
#include "engine/catalog/ServerIdentity.h"
#include "engine/catalog/ServerRelease.h"
#include "engine/catalog/ViewColumns.h"
#include "engine/values/FileExistsFunction.h"
#include "engine/values/FileSystemTable.h"
#include "engine/values/HostFiles.h"
#include "engine/values/TypeSystem.h"
#include "engine/values/ValueConversion.h"
#include "storage/TextCollation.h"

#include <algorithm>
#include <sys/stat.h>

namespace standin::engine {

namespace {

using namespace view_columns;

const std::vector<ColumnInfo> kSysDatabases = {
    column("name", nvarchar(128), true),
    column("dbid", smallint(), true),
    column("mode", smallint(), true),
    column("status", integer(), true),
    column("status2", integer(), true),
    column("crdate", datetime()),
    column("reserved", datetime()),
    column("category", integer(), true),
    column("cmptlevel", intType(TypeId::TinyInt)),
    column("filename", nvarchar(260), true),
    column("version", smallint(), true),
};

const std::vector<ColumnInfo> kSysProcesses = {
    column("spid", smallint()),        column("kpid", smallint()),
    column("blocked", smallint()),     column("waittime", bigint()),
    column("lastwaittype", nchar(32)), column("waitresource", nchar(256)),
    column("dbid", smallint()),        column("uid", smallint(), true),
    column("cpu", integer()),          column("physical_io", bigint()),
    column("memusage", integer()),     column("login_time", datetime()),
    column("last_batch", datetime()),  column("ecid", smallint()),
    column("open_tran", smallint()),   column("status", nchar(30)),
    column("hostname", nchar(128)),    column("program_name", nchar(128)),
    column("hostprocess", nchar(10)),  column("cmd", nchar(16)),
    column("nt_domain", nchar(128)),   column("nt_username", nchar(128)),
    column("net_address", nchar(12)),  column("net_library", nchar(12)),
    column("loginame", nchar(128)),
};

const std::vector<ColumnInfo> kSysFiles = {
    column("fileid", smallint(), true),
    column("groupid", smallint(), true),
    column("size", integer()),
    column("maxsize", integer()),
    column("growth", integer()),
    column("status", integer(), true),
    column("perf", integer(), true),
    column("name", nvarchar(128)),
    column("filename", nvarchar(260), true),
};

// sysfiles with the database of each file: every database's files, as master knows them.
const std::vector<ColumnInfo> kSysAltFiles = {
    column("fileid", smallint(), true), column("groupid", smallint(), true),
    column("size", integer()),          column("maxsize", integer()),
    column("growth", integer()),        column("status", integer(), true),
    column("perf", integer(), true),    column("dbid", smallint(), true),
    column("name", nvarchar(128)),      column("filename", nvarchar(260), true),
};

const std::vector<ColumnInfo> kMasterFiles = {
    column("database_id", integer()),
    column("file_id", integer()),
    column("type", tinyint()),
    column("type_desc", nvarchar(60), true),
    column("data_space_id", integer()),
    column("name", sysname()),
    column("physical_name", nvarchar(260)),
    column("state", tinyint(), true),
    column("state_desc", nvarchar(60), true),
    column("size", integer()),
    column("max_size", integer()),
    column("growth", integer()),
    column("is_media_read_only", bit()),
    column("is_read_only", bit()),
    column("is_sparse", bit()),
    column("is_percent_growth", bit()),
    column("is_name_reserved", bit()),
    column("create_lsn", numeric(25), true),
    column("drop_lsn", numeric(25), true),
    column("read_only_lsn", numeric(25), true),
    column("read_write_lsn", numeric(25), true),
    column("differential_base_lsn", numeric(25), true),
    column("differential_base_time", datetime(), true),
    column("redo_start_lsn", numeric(25), true),
    column("redo_target_lsn", numeric(25), true),
    column("backup_lsn", numeric(25), true),
    column("credential_id", integer(), true),
};

// sys.master_files without the database and the credential: one database's files.
const std::vector<ColumnInfo> kDatabaseFiles(kMasterFiles.begin() + 1, kMasterFiles.end() - 1);

const std::vector<ColumnInfo> kExecSessions = {
    column("session_id", smallint()),
    column("login_time", datetime()),
    column("host_name", nvarchar(128), true),
    column("program_name", nvarchar(128), true),
    column("host_process_id", integer(), true),
    column("client_version", integer(), true),
    column("client_interface_name", nvarchar(32), true),
    column("login_name", nvarchar(128)),
    column("nt_domain", nvarchar(128), true),
    column("nt_user_name", nvarchar(128), true),
    column("status", nvarchar(30)),
    column("cpu_time", integer()),
    column("memory_usage", integer()),
    column("total_scheduled_time", integer()),
    column("total_elapsed_time", integer()),
    column("endpoint_id", integer()),
    column("last_request_start_time", datetime()),
    column("last_request_end_time", datetime(), true),
    column("reads", bigint()),
    column("writes", bigint()),
    column("logical_reads", bigint()),
    column("is_user_process", bit()),
    column("text_size", integer()),
    column("language", nvarchar(128), true),
    column("date_format", nvarchar(3), true),
    column("date_first", smallint()),
    column("quoted_identifier", bit()),
    column("arithabort", bit()),
    column("ansi_null_dflt_on", bit()),
    column("ansi_defaults", bit()),
    column("ansi_warnings", bit()),
    column("ansi_padding", bit()),
    column("ansi_nulls", bit()),
    column("concat_null_yields_null", bit()),
    column("transaction_isolation_level", smallint()),
    column("lock_timeout", integer()),
    column("deadlock_priority", integer()),
    column("row_count", bigint()),
    column("prev_error", integer()),
    column("original_login_name", nvarchar(128)),
    column("last_successful_logon", datetime(), true),
    column("last_unsuccessful_logon", datetime(), true),
    column("unsuccessful_logons", bigint(), true),
    column("group_id", integer()),
    column("database_id", smallint()),
    column("authenticating_database_id", integer(), true),
    column("open_transaction_count", integer()),
    column("page_server_reads", bigint()),
};

// The columns the stand-in can answer; the read and write counters and the last statement's
// handle are left out.
const std::vector<ColumnInfo> kExecConnections = {
    column("session_id", integer(), true),
    column("most_recent_session_id", integer(), true),
    column("connect_time", datetime()),
    column("net_transport", nvarchar(40)),
    column("protocol_type", nvarchar(40), true),
    column("protocol_version", integer(), true),
    column("endpoint_id", integer(), true),
    column("encrypt_option", nvarchar(40)),
    column("auth_scheme", nvarchar(40)),
    column("node_affinity", smallint()),
    column("net_packet_size", integer(), true),
    column("client_net_address", varchar(48), true),
    column("client_tcp_port", integer(), true),
    column("local_net_address", varchar(48), true),
    column("local_tcp_port", integer(), true),
    column("connection_id", SqlType{TypeId::UniqueIdentifier}),
    column("parent_connection_id", SqlType{TypeId::UniqueIdentifier}, true),
};

// The columns a client watching a long statement reads, up to its times, and the request's SET
// options; the offsets into the batch's text and the transaction are left out.
const std::vector<ColumnInfo> kExecRequests = {
    column("session_id", smallint()),
    column("request_id", integer()),
    column("start_time", datetime()),
    column("status", nvarchar(30)),
    column("command", nvarchar(32)),
    column("database_id", smallint()),
    column("user_id", integer()),
    column("blocking_session_id", smallint(), true),
    column("wait_type", nvarchar(60), true),
    column("wait_time", integer()),
    column("open_transaction_count", integer()),
    column("percent_complete", real()),
    column("estimated_completion_time", bigint()),
    column("cpu_time", integer()),
    column("total_elapsed_time", integer()),
    column("transaction_isolation_level", smallint()),
    column("lock_timeout", integer()),
    column("deadlock_priority", integer()),
    column("quoted_identifier", bit()),
    column("arithabort", bit()),
    column("ansi_null_dflt_on", bit()),
    column("ansi_defaults", bit()),
    column("ansi_warnings", bit()),
    column("ansi_padding", bit()),
    column("ansi_nulls", bit()),
    column("concat_null_yields_null", bit()),
};

const std::vector<ColumnInfo> kDatabases = {
    column("name", sysname()),
    column("database_id", integer()),
    column("source_database_id", integer(), true),
    column("create_date", datetime()),
    column("compatibility_level", tinyint()),
    column("collation_name", sysname(), true),
    column("user_access", tinyint(), true),
    column("user_access_desc", nvarchar(60), true),
    column("is_read_only", bit(), true),
    column("is_auto_close_on", bit()),
    column("is_auto_shrink_on", bit(), true),
    column("state", tinyint(), true),
    column("state_desc", nvarchar(60), true),
    column("is_in_standby", bit(), true),
    column("is_cleanly_shutdown", bit(), true),
    column("is_supplemental_logging_enabled", bit(), true),
    column("snapshot_isolation_state", tinyint(), true),
    column("snapshot_isolation_state_desc", nvarchar(60), true),
    column("is_read_committed_snapshot_on", bit(), true),
    column("recovery_model", tinyint(), true),
    column("recovery_model_desc", nvarchar(60), true),
};

const std::vector<ColumnInfo> kHostInfo = {
    column("host_platform", nvarchar(256)), column("host_distribution", nvarchar(256)),
    column("host_release", nvarchar(256)),  column("host_service_pack_level", nvarchar(256)),
    column("host_sku", integer(), true),    column("os_language_version", integer()),
};

const std::vector<ColumnInfo> kFixedDrives = {
    column("fixed_drive_path", nvarchar(512)),
    column("drive_type", integer()),
    column("drive_type_desc", nvarchar(512)),
    column("free_space_in_bytes", bigint()),
};

// Its types are not documented (SQL Server calls it internal): the closest of the documented
// views' types are taken.
const std::vector<ColumnInfo> kEnumerateFileSystem = {
    column("full_filesystem_path", nvarchar(512)),
    column("parent_directory", nvarchar(512)),
    column("file_or_directory_name", nvarchar(255)),
    column("level", integer()),
    column("is_directory", bit()),
    column("is_read_only", bit()),
    column("is_system", bit()),
    column("is_hidden", bit()),
    column("has_integrity_stream", bit()),
    column("is_temporary", bit()),
    column("is_sparse", bit()),
    column("creation_time", datetime()),
    column("last_access_time", datetime()),
    column("last_write_time", datetime()),
    column("size_in_bytes", bigint()),
};

const std::vector<ColumnInfo> kFileExists = {
    column("file_exists", bit()),
    column("file_is_a_directory", bit()),
    column("parent_directory_exists", bit()),
};

std::string enumerateFileSystemSql(const std::vector<std::string>& arguments) {
    return std::string(kFileSystemTable) + "(" + arguments[0] + ", " + arguments[1] + ")";
}

std::string fileExistsSql(const std::vector<std::string>& arguments) {
    return fileExistsQuery(arguments[0]);
}

const SystemFunction kSystemFunctions[] = {
    {"sys", "dm_os_enumerate_filesystem", kEnumerateFileSystem, enumerateFileSystemSql, 2},
    {"sys", "dm_os_file_exists", kFileExists, fileExistsSql, 1},
};

struct SystemProcess {
    int spid;
    const char* status;
    const char* command;
};

const SystemProcess kSystemProcesses[] = {
    {1, "background", "LOG WRITER"}, {2, "background", "LAZY WRITER"},
    {3, "sleeping", "LOCK MONITOR"}, {4, "background", "SIGNAL HANDLER"},
    {5, "background", "CHECKPOINT"}, {6, "background", "TASK MANAGER"},
};

constexpr int kPageSize = 8192;
constexpr std::int64_t kOnlineStatus = 65544; // trunc. log on chkpt + checksum page verify
constexpr std::int64_t kOfflineBit = 512;

Value pad(const std::string& text, int length) {
    return toResultValue(text, nchar(length));
}

std::int64_t pagesOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return (static_cast<std::int64_t>(info.st_size) + kPageSize - 1) / kPageSize;
}

std::vector<Row> databaseRows(const ServerContext& server) {
    const ServerRelease& release = serverRelease(server);
    std::vector<Row> rows;
    for (const storage::DatabaseInfo& db : server.catalog->databases()) {
        bool offline = db.state == storage::DatabaseState::Offline;
        rows.push_back({db.name, std::int64_t{db.dbid}, std::int64_t{0},
                        kOnlineStatus | (offline ? kOfflineBit : 0), std::int64_t{0}, db.created,
                        std::string("1900-01-01 00:00:00.000"), std::int64_t{0},
                        std::int64_t{release.compatibilityLevel},
                        server.paths.toServer(db.dataFile().path),
                        std::int64_t{release.databaseVersion}});
    }
    return rows;
}

std::vector<Row> catalogDatabaseRows(const ServerContext& server) {
    const std::int64_t compatibilityLevel = serverRelease(server).compatibilityLevel;
    const std::int64_t no = 0;
    std::vector<Row> rows;
    for (const storage::DatabaseInfo& db : server.catalog->databases()) {
        const bool offline = db.state == storage::DatabaseState::Offline;
        const bool simple = db.simpleRecovery();
        rows.push_back({db.name,
                        std::int64_t{db.dbid},
                        Null{},
                        db.created,
                        compatibilityLevel,
                        serverCollation().name,
                        no,
                        std::string("MULTI_USER"),
                        no,
                        no,
                        no,
                        std::int64_t{offline ? 6 : 0},
                        std::string(offline ? "OFFLINE" : "ONLINE"),
                        no,
                        no,
                        no,
                        no,
                        std::string("OFF"),
                        no,
                        std::int64_t{simple ? 3 : 1},
                        std::string(simple ? "SIMPLE" : "FULL")});
    }
    return rows;
}

// ecid 0 is the session itself, 1 and up the workers of a statement it runs in parallel.
Row processRow(int spid, int ecid, std::int64_t dbid, const SessionActivity& activity,
               const ClientInfo& client, const std::string& login, const char* library) {
    return {std::int64_t{spid},
            std::int64_t{0},
            std::int64_t{0},
            std::int64_t{0},
            pad("", 32),
            pad("", 256),
            dbid,
            std::int64_t{spid >= 51 ? 1 : 0},
            std::int64_t{0},
            std::int64_t{0},
            std::int64_t{0},
            activity.loginTime,
            activity.lastBatch,
            std::int64_t{ecid},
            std::int64_t{activity.openTransactions},
            pad(activity.status, 30),
            pad(client.hostName, 128),
            pad(client.programName, 128),
            pad(client.hostProcess ? std::to_string(client.hostProcess) : "", 10),
            pad(activity.command, 16),
            pad("", 128),
            pad("", 128),
            pad("", 12),
            pad(library, 12),
            pad(login, 128)};
}

SessionActivity systemActivity(const ServerContext& server, const SystemProcess& process) {
    return {process.status,
            process.command,
            "master",
            server.startTime,
            server.startTime,
            0,
            0,
            {},
            {}};
}

std::vector<std::shared_ptr<SessionImpl>> sessionsBySpid(const ServerContext& server) {
    auto sessions = server.sessions.all();
    std::sort(sessions.begin(), sessions.end(),
              [](const auto& a, const auto& b) { return a->spid() < b->spid(); });
    return sessions;
}

std::int64_t dbidOf(const ServerContext& server, const SessionActivity& activity) {
    auto database = server.catalog->find(activity.database);
    return database ? database->dbid : 0;
}

// One row per thread: a session running a statement in parallel shows once more for each
// of its workers.
std::vector<Row> processRows(const ServerContext& server) {
    std::vector<Row> rows;
    for (const SystemProcess& process : kSystemProcesses)
        rows.push_back(processRow(process.spid, 0, 1, systemActivity(server, process), ClientInfo{},
                                  "sa", ""));
    for (const auto& session : sessionsBySpid(server)) {
        SessionActivity activity = session->activity();
        for (int ecid = 0; ecid <= activity.workers; ++ecid)
            rows.push_back(processRow(session->spid(), ecid, dbidOf(server, activity), activity,
                                      session->client(), session->loginName(), "TCP/IP"));
    }
    return rows;
}

// sys.dm_exec_sessions: one row per session; is_user_process tells the system sessions apart.
// The ANSI options are those the stand-in behaves as, which drivers set at login.
Row sessionRow(int spid, std::int64_t dbid, const SessionActivity& activity,
               const ClientInfo* client, const std::string& login) {
    const Value null = Null{};
    const Value no = std::int64_t{0};
    const Value yes = std::int64_t{1};
    const bool user = client != nullptr;
    return {std::int64_t{spid},
            activity.loginTime,
            user ? Value(client->hostName) : null,
            user ? Value(client->programName) : null,
            user ? Value(std::int64_t{client->hostProcess}) : null,
            user ? Value(std::int64_t{7}) : null,
            null,
            login,
            null,
            null,
            std::string(activity.status == "sleeping" || activity.status == "background"
                            ? activity.status
                            : "running"),
            no,
            no,
            no,
            no,
            std::int64_t{user ? 4 : 0},
            activity.lastBatch,
            activity.lastBatch,
            no,
            no,
            no,
            user ? yes : no,
            std::int64_t{activity.dateAndText.textSize},
            std::string(activity.dateAndText.language->name),
            std::string(dateOrderName(activity.dateAndText.dateOrder)),
            std::int64_t{activity.dateAndText.dateFirst},
            yes,
            std::int64_t{activity.options.arithAbort ? 1 : 0},
            yes,
            std::int64_t{activity.options.ansiDefaults() ? 1 : 0},
            yes,
            yes,
            yes,
            yes,
            std::int64_t{static_cast<std::int64_t>(activity.options.isolation)},
            activity.options.lockTimeoutMs,
            no,
            no,
            no,
            login,
            null,
            null,
            null,
            std::int64_t{user ? 2 : 1},
            dbid,
            std::int64_t{1},
            std::int64_t{activity.openTransactions},
            no};
}

std::vector<Row> sessionRows(const ServerContext& server) {
    std::vector<Row> rows;
    for (const SystemProcess& process : kSystemProcesses)
        rows.push_back(sessionRow(process.spid, 1, systemActivity(server, process), nullptr, "sa"));
    for (const auto& session : sessionsBySpid(server)) {
        SessionActivity activity = session->activity();
        rows.push_back(sessionRow(session->spid(), dbidOf(server, activity), activity,
                                  &session->client(), session->loginName()));
    }
    return rows;
}

// sys.dm_exec_connections: one row per client connection, over TCP with SQL logins. A reader
// without VIEW SERVER STATE sees only its own, as with sys.dm_exec_requests.
std::vector<Row> connectionRows(const ServerContext& server, const SessionImpl& reader) {
    constexpr std::int64_t tsqlEndpoint = 4; // "TSQL Default TCP"
    const Value null = Null{};
    std::vector<Row> rows;
    for (const auto& session : sessionsBySpid(server)) {
        if (!reader.isSysadmin() && session->spid() != reader.spid())
            continue;
        const ConnectionInfo& connection = session->client().connection;
        rows.push_back({std::int64_t{session->spid()}, std::int64_t{session->spid()},
                        session->activity().loginTime, std::string("TCP"), std::string("TSQL"),
                        std::int64_t{connection.protocolVersion}, tsqlEndpoint,
                        std::string(connection.encrypted ? "TRUE" : "FALSE"), std::string("SQL"),
                        std::int64_t{0}, std::int64_t{connection.packetSize},
                        connection.clientAddress, std::int64_t{connection.clientPort},
                        connection.localAddress, std::int64_t{connection.localPort},
                        connection.connectionId, null});
    }
    return rows;
}

Row requestRow(int spid, std::int64_t dbid, std::int64_t userId, const RequestActivity& request) {
    const Value no = std::int64_t{0};
    const Value yes = std::int64_t{1};
    return {std::int64_t{spid},
            std::int64_t{0},
            request.startTime,
            request.status,
            request.command,
            dbid,
            userId,
            std::int64_t{0},
            request.waitType.empty() ? Value(Null{}) : Value(request.waitType),
            request.waitMs,
            std::int64_t{request.openTransactions},
            static_cast<double>(request.progress.percent),
            request.progress.remainingMs,
            request.cpuMs,
            request.elapsedMs,
            std::int64_t{static_cast<std::int64_t>(request.options.isolation)},
            request.options.lockTimeoutMs,
            std::int64_t{0},
            yes,
            std::int64_t{request.options.arithAbort ? 1 : 0},
            yes,
            std::int64_t{request.options.ansiDefaults() ? 1 : 0},
            yes,
            yes,
            yes,
            yes};
}

// sys.dm_exec_requests: the server's own tasks and every session's running batch, the
// reader's included; an idle session has none. Without VIEW SERVER STATE a reader sees only
// its own.
std::vector<Row> requestRows(const ServerContext& server, const SessionImpl& reader) {
    const bool everyone = reader.isSysadmin();
    std::vector<Row> rows;
    if (everyone)
        for (const SystemProcess& process : kSystemProcesses) {
            RequestActivity task;
            task.startTime = server.startTime;
            task.status = process.status;
            task.command = process.command;
            rows.push_back(requestRow(process.spid, 1, 1, task));
        }
    for (const auto& session : sessionsBySpid(server)) {
        if (!everyone && session->spid() != reader.spid())
            continue;
        auto request = session->request();
        if (!request)
            continue;
        auto database = server.catalog->find(request->database);
        // sa is dbo in every database; another login comes in as guest.
        const std::int64_t userId = session->isSysadmin() ? 1 : 2;
        rows.push_back(
            requestRow(session->spid(), database ? database->dbid : 0, userId, *request));
    }
    return rows;
}

std::vector<Row> hostRows(const ServerContext& server) {
    const HostInfo host = hostInfo(server.kind.platform);
    return {{host.platform, host.distribution, host.release, std::string(),
             host.sku ? Value(*host.sku) : Value(Null{}), std::int64_t{1033}}};
}

std::vector<Row> fixedDriveRows(const ServerContext& server) {
    constexpr std::int64_t driveFixed = 3; // GetDriveTypeW's DRIVE_FIXED
    std::vector<Row> rows;
    for (const HostDrive& drive : fixedDrives(server.paths))
        rows.push_back({drive.path, driveFixed, std::string("DRIVE_FIXED"), drive.freeBytes});
    return rows;
}

// sysfiles' row of a file; sysaltfiles' adds the database before the names.
Row fileRow(const ServerContext& server, const storage::DatabaseFile& file,
            std::optional<int> dbid = std::nullopt) {
    // SQL Server's defaults: data grows by 1024 pages, the log by 10 percent.
    std::int64_t growth = file.isLog ? 10 : 1024;
    std::int64_t status = file.isLog ? 0x100042 : 0x2;
    Row row{std::int64_t{file.fileId},
            std::int64_t{file.isLog ? 0 : 1},
            pagesOf(file.path),
            std::int64_t{-1},
            growth,
            status,
            std::int64_t{0}};
    if (dbid)
        row.push_back(std::int64_t{*dbid});
    row.push_back(file.logicalName);
    row.push_back(server.paths.toServer(file.path));
    return row;
}

std::vector<Row> fileRows(const ServerContext& server, const storage::DatabaseInfo& database) {
    std::vector<Row> rows;
    for (const storage::DatabaseFile& file : database.files)
        rows.push_back(fileRow(server, file));
    return rows;
}

std::vector<Row> altFileRows(const ServerContext& server) {
    std::vector<Row> rows;
    for (const storage::DatabaseInfo& db : server.catalog->databases())
        for (const storage::DatabaseFile& file : db.files)
            rows.push_back(fileRow(server, file, db.dbid));
    return rows;
}

// sys.master_files' row of a file, also of one that is offline, as master knows it; sizes
// in 8 KB pages.
Row masterFileRow(const ServerContext& server, const storage::DatabaseInfo& db,
                  const storage::DatabaseFile& file) {
    const Value null = Null{};
    const Value no = std::int64_t{0};
    const bool offline = db.state == storage::DatabaseState::Offline;
    return {std::int64_t{db.dbid},
            std::int64_t{file.fileId},
            std::int64_t{file.isLog ? 1 : 0},
            std::string(file.isLog ? "LOG" : "ROWS"),
            std::int64_t{file.isLog ? 0 : 1},
            file.logicalName,
            server.paths.toServer(file.path),
            std::int64_t{offline ? 6 : 0},
            std::string(offline ? "OFFLINE" : "ONLINE"),
            pagesOf(file.path),
            std::int64_t{-1},
            std::int64_t{file.isLog ? 10 : 1024},
            no,
            no,
            no,
            std::int64_t{file.isLog ? 1 : 0},
            no,
            null,
            null,
            null,
            null,
            null,
            null,
            null,
            null,
            null,
            null};
}

std::vector<Row> masterFileRows(const ServerContext& server) {
    std::vector<Row> rows;
    for (const storage::DatabaseInfo& db : server.catalog->databases())
        for (const storage::DatabaseFile& file : db.files)
            rows.push_back(masterFileRow(server, db, file));
    return rows;
}

// sys.database_files: master_files' rows of one database, without the database and the
// credential.
std::vector<Row> databaseFileRows(const ServerContext& server,
                                  const storage::DatabaseInfo& database) {
    std::vector<Row> rows;
    for (const storage::DatabaseFile& file : database.files) {
        Row row = masterFileRow(server, database, file);
        rows.emplace_back(row.begin() + 1, row.end() - 1);
    }
    return rows;
}

// "sys.dm_os_host_info"; a compatibility view by its name alone ("sysprocesses").
std::string qualifiedName(const char* schema, const char* name) {
    return *schema ? std::string(schema) + "." + name : std::string(name);
}

const std::vector<SystemView>& serverViews() {
    static const std::vector<SystemView> views = {
        {"", "sysdatabases", kSysDatabases,
         [](const ViewSource& s) {
             return databaseRows(s.server);
         }},
        {"", "sysprocesses", kSysProcesses,
         [](const ViewSource& s) {
             return processRows(s.server);
         }},
        {"", "sysfiles", kSysFiles,
         [](const ViewSource& s) {
             return fileRows(s.server, s.database);
         }},
        {"", "sysaltfiles", kSysAltFiles,
         [](const ViewSource& s) {
             return altFileRows(s.server);
         }},
        {"sys", "databases", kDatabases,
         [](const ViewSource& s) {
             return catalogDatabaseRows(s.server);
         }},
        {"sys", "dm_os_host_info", kHostInfo,
         [](const ViewSource& s) {
             return hostRows(s.server);
         }},
        {"sys", "dm_os_enumerate_fixed_drives", kFixedDrives,
         [](const ViewSource& s) {
             return fixedDriveRows(s.server);
         }},
        {"sys", "master_files", kMasterFiles,
         [](const ViewSource& s) {
             return masterFileRows(s.server);
         }},
        {"sys", "database_files", kDatabaseFiles,
         [](const ViewSource& s) {
             return databaseFileRows(s.server, s.database);
         }},
        {"sys", "dm_exec_sessions", kExecSessions,
         [](const ViewSource& s) {
             return sessionRows(s.server);
         }},
        {"sys", "dm_exec_connections", kExecConnections,
         [](const ViewSource& s) {
             return s.reader ? connectionRows(s.server, *s.reader) : std::vector<Row>{};
         }},
        {"sys", "dm_exec_requests", kExecRequests,
         [](const ViewSource& s) {
             return s.reader ? requestRows(s.server, *s.reader) : std::vector<Row>{};
         }},
    };
    return views;
}

} // namespace

std::vector<const SystemView*> allSystemViews(const ServerRelease& release) {
    std::vector<const SystemView*> views;
    for (const auto* group : {&serverViews(), &schemaViews()})
        for (const SystemView& view : *group)
            if (release.has(qualifiedName(view.schema, view.name)))
                views.push_back(&view);
    return views;
}

const SystemView* findSystemView(const ServerRelease& release, const std::string& schema,
                                 const std::string& name) {
    const bool compatibilitySchema =
        schema.empty() || storage::equalText(schema, "dbo") || storage::equalText(schema, "sys");
    for (const SystemView* view : allSystemViews(release)) {
        const bool schemaMatches =
            *view->schema == '\0' ? compatibilitySchema : storage::equalText(schema, view->schema);
        if (schemaMatches && storage::equalText(name, view->name))
            return view;
    }
    return nullptr;
}

std::vector<std::size_t> columnsInRelease(const ServerRelease& release, const SystemView& view) {
    const std::string prefix = qualifiedName(view.schema, view.name) + ".";
    std::vector<std::size_t> present;
    for (std::size_t i = 0; i < view.columns.size(); ++i)
        if (release.has(prefix + view.columns[i].name))
            present.push_back(i);
    return present;
}

const SystemFunction* findSystemFunction(const ServerRelease& release, const std::string& schema,
                                         const std::string& name) {
    for (const SystemFunction& function : kSystemFunctions)
        if (storage::equalText(schema, function.schema) &&
            storage::equalText(name, function.name) &&
            release.has(qualifiedName(function.schema, function.name)))
            return &function;
    return nullptr;
}

bool isSystemProcess(int spid) {
    return std::any_of(std::begin(kSystemProcesses), std::end(kSystemProcesses),
                       [&](const SystemProcess& p) { return p.spid == spid; });
}

} // namespace standin::engine
