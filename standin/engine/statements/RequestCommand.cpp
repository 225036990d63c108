#include "engine/statements/RequestCommand.h"

namespace standin::engine {

namespace {

const char* restoreCommand(const sql::RestoreStatement& restore) {
    switch (restore.kind) {
    case sql::RestoreKind::Database:
        return "RESTORE DATABASE";
    case sql::RestoreKind::VerifyOnly:
        return "RESTORE VERIFYON";
    case sql::RestoreKind::FileListOnly:
        return "RESTORE FILELIST";
    case sql::RestoreKind::HeaderOnly:
        return "RESTORE HEADERON";
    }
    return nullptr;
}

} // namespace

const char* requestCommand(const sql::Statement& statement) {
    const auto& body = statement.body;
    if (std::holds_alternative<sql::SelectStatement>(body))
        return "SELECT";
    if (std::holds_alternative<sql::Insert>(body))
        return "INSERT";
    if (std::holds_alternative<sql::Update>(body))
        return "UPDATE";
    if (std::holds_alternative<sql::Delete>(body))
        return "DELETE";
    if (std::holds_alternative<sql::WaitForDelay>(body))
        return "WAITFOR";
    if (std::holds_alternative<sql::Execute>(body))
        return "EXECUTE";
    // A CHECKDB checks table after table, and SQL Server names the step.
    if (std::holds_alternative<sql::DbccCheckDb>(body))
        return "DBCC TABLE CHECK";
    if (std::holds_alternative<sql::BackupDatabase>(body))
        return "BACKUP DATABASE";
    if (auto restore = std::get_if<sql::RestoreStatement>(&body))
        return restoreCommand(*restore);
    if (std::holds_alternative<sql::AlterDatabaseSetState>(body))
        return "ALTER DATABASE";
    if (std::holds_alternative<sql::CreateDatabase>(body))
        return "CREATE DATABASE";
    if (std::holds_alternative<sql::DropDatabase>(body))
        return "DROP DATABASE";
    if (std::holds_alternative<sql::CreateTable>(body))
        return "CREATE TABLE";
    if (std::holds_alternative<sql::CreateIndex>(body))
        return "CREATE INDEX";
    if (std::holds_alternative<sql::DropTable>(body))
        return "DROP TABLE";
    if (std::holds_alternative<sql::Kill>(body))
        return "KILL";
    return nullptr;
}

} // namespace standin::engine
