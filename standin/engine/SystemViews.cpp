#include "engine/SystemViews.h"

#include "engine/values/TypeSystem.h"
#include "engine/values/ValueConversion.h"
#include "storage/TextCollation.h"

#include <algorithm>
#include <sys/stat.h>

namespace standin::engine {

namespace {

ColumnInfo column(const char* name, SqlType type, bool nullable = false) {
    return ColumnInfo{name, type, nullable};
}
SqlType smallint() {
    return intType(TypeId::SmallInt);
}
SqlType integer() {
    return intType(TypeId::Int);
}
SqlType bigint() {
    return intType(TypeId::BigInt);
}
SqlType nchar(int length) {
    return textType(TypeId::NChar, length);
}
SqlType nvarchar(int length) {
    return textType(TypeId::NVarChar, length);
}
SqlType datetime() {
    return intType(TypeId::DateTime);
}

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
    std::vector<Row> rows;
    for (const storage::DatabaseInfo& db : server.catalog->databases()) {
        bool offline = db.state == storage::DatabaseState::Offline;
        rows.push_back({db.name, std::int64_t{db.dbid}, std::int64_t{0},
                        kOnlineStatus | (offline ? kOfflineBit : 0), std::int64_t{0}, db.created,
                        std::string("1900-01-01 00:00:00.000"), std::int64_t{0}, std::int64_t{150},
                        db.dataFile().path.string(), std::int64_t{904}});
    }
    return rows;
}

Row processRow(int spid, std::int64_t dbid, const SessionActivity& activity,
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
            std::int64_t{0},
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

std::vector<Row> processRows(const ServerContext& server) {
    std::vector<Row> rows;
    for (const SystemProcess& process : kSystemProcesses) {
        SessionActivity activity{process.status,   process.command,  "master",
                                 server.startTime, server.startTime, 0};
        rows.push_back(processRow(process.spid, 1, activity, ClientInfo{}, "sa", ""));
    }
    auto sessions = server.sessions.all();
    std::sort(sessions.begin(), sessions.end(),
              [](const auto& a, const auto& b) { return a->spid() < b->spid(); });
    for (const auto& session : sessions) {
        SessionActivity activity = session->activity();
        auto database = server.catalog->find(activity.database);
        rows.push_back(processRow(session->spid(), database ? database->dbid : 0, activity,
                                  session->client(), session->loginName(), "TCP/IP"));
    }
    return rows;
}

std::vector<Row> fileRows(const storage::DatabaseInfo& database) {
    std::vector<Row> rows;
    for (const storage::DatabaseFile& file : database.files) {
        // SQL Server's defaults: data grows by 1024 pages, the log by 10 percent.
        std::int64_t growth = file.isLog ? 10 : 1024;
        std::int64_t status = file.isLog ? 0x100042 : 0x2;
        rows.push_back({std::int64_t{file.fileId}, std::int64_t{file.isLog ? 0 : 1},
                        pagesOf(file.path), std::int64_t{-1}, growth, status, std::int64_t{0},
                        file.logicalName, file.path.string()});
    }
    return rows;
}

} // namespace

bool isSystemView(const std::string& name) {
    return storage::equalText(name, "sysdatabases") || storage::equalText(name, "sysprocesses") ||
           storage::equalText(name, "sysfiles");
}

const std::vector<ColumnInfo>& systemViewColumns(const std::string& name) {
    if (storage::equalText(name, "sysdatabases"))
        return kSysDatabases;
    if (storage::equalText(name, "sysprocesses"))
        return kSysProcesses;
    return kSysFiles;
}

std::vector<Row> systemViewRows(const std::string& name, const ServerContext& server,
                                const storage::DatabaseInfo& database) {
    if (storage::equalText(name, "sysdatabases"))
        return databaseRows(server);
    if (storage::equalText(name, "sysprocesses"))
        return processRows(server);
    return fileRows(database);
}

bool isSystemProcess(int spid) {
    return std::any_of(std::begin(kSystemProcesses), std::end(kSystemProcesses),
                       [&](const SystemProcess& p) { return p.spid == spid; });
}

} // namespace standin::engine
