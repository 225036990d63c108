#include "backup/BackupReader.h"
#include "common/Messages.h"
#include "common/ServerCollation.h"
#include "engine/maintenance/BackupErrors.h"
#include "engine/maintenance/BackupSetFacts.h"
#include "engine/maintenance/MaintenanceContext.h"
#include "engine/values/TypeSystem.h"

namespace standin::maintenance {

namespace {

ColumnInfo nvarchar(const char* name, int length) {
    return {name, engine::textType(TypeId::NVarChar, length), true};
}
ColumnInfo numeric(const char* name, int precision) {
    return {name, SqlType{TypeId::Decimal, 0, precision, 0}, true};
}
ColumnInfo whole(const char* name, TypeId type) {
    return {name, engine::intType(type), true};
}
ColumnInfo guid(const char* name) {
    return {name, SqlType{TypeId::UniqueIdentifier, 0, 0, 0}, true};
}

// SQL Server 2019's columns, in its order: clients read them by name, as the list grows with
// every version.
std::vector<ColumnInfo> headerColumns() {
    return {nvarchar("BackupName", 128),
            nvarchar("BackupDescription", 255),
            whole("BackupType", TypeId::SmallInt),
            whole("ExpirationDate", TypeId::DateTime),
            whole("Compressed", TypeId::Bit),
            whole("Position", TypeId::SmallInt),
            whole("DeviceType", TypeId::TinyInt),
            nvarchar("UserName", 128),
            nvarchar("ServerName", 128),
            nvarchar("DatabaseName", 128),
            whole("DatabaseVersion", TypeId::Int),
            whole("DatabaseCreationDate", TypeId::DateTime),
            numeric("BackupSize", 20),
            numeric("FirstLSN", 25),
            numeric("LastLSN", 25),
            numeric("CheckpointLSN", 25),
            numeric("DatabaseBackupLSN", 25),
            whole("BackupStartDate", TypeId::DateTime),
            whole("BackupFinishDate", TypeId::DateTime),
            whole("SortOrder", TypeId::SmallInt),
            whole("CodePage", TypeId::SmallInt),
            whole("UnicodeLocaleId", TypeId::Int),
            whole("UnicodeComparisonStyle", TypeId::Int),
            whole("CompatibilityLevel", TypeId::TinyInt),
            whole("SoftwareVendorId", TypeId::Int),
            whole("SoftwareVersionMajor", TypeId::Int),
            whole("SoftwareVersionMinor", TypeId::Int),
            whole("SoftwareVersionBuild", TypeId::Int),
            nvarchar("MachineName", 128),
            whole("Flags", TypeId::Int),
            guid("BindingID"),
            guid("RecoveryForkID"),
            nvarchar("Collation", 128),
            guid("FamilyGUID"),
            whole("HasBulkLoggedData", TypeId::Bit),
            whole("IsSnapshot", TypeId::Bit),
            whole("IsReadOnly", TypeId::Bit),
            whole("IsSingleUser", TypeId::Bit),
            whole("HasBackupChecksums", TypeId::Bit),
            whole("IsDamaged", TypeId::Bit),
            whole("BeginsLogChain", TypeId::Bit),
            whole("HasIncompleteMetaData", TypeId::Bit),
            whole("IsForceOffline", TypeId::Bit),
            whole("IsCopyOnly", TypeId::Bit),
            guid("FirstRecoveryForkID"),
            numeric("ForkPointLSN", 25),
            nvarchar("RecoveryModel", 60),
            numeric("DifferentialBaseLSN", 25),
            guid("DifferentialBaseGUID"),
            nvarchar("BackupTypeDescription", 60),
            guid("BackupSetGUID"),
            whole("CompressedBackupSize", TypeId::BigInt),
            whole("Containment", TypeId::TinyInt),
            nvarchar("KeyAlgorithm", 32),
            {"EncryptorThumbprint", SqlType{TypeId::VarBinary, 20, 0, 0}, true},
            nvarchar("EncryptorType", 32)};
}

// A full database backup as the server `written_by` describes writes it, with the server's
// collation. What the backup file does not record (who wrote it on which machine,
// the database's creation and recovery model, its log sequence numbers) is NULL.
Row headerRow(const backup::ListedSet& listed) {
    const backup::BackupSetHeader& header = listed.location.header;
    const Value null = Null{};
    const Value no = std::int64_t{0};
    const Value yes = std::int64_t{1};
    const auto size = static_cast<std::int64_t>(listed.length);
    const std::string written = backupTimeText(header.createdMs);
    return {null,                                              // BackupName
            null,                                              // BackupDescription
            std::int64_t{1},                                   // BackupType: database
            null,                                              // ExpirationDate
            no,                                                // Compressed
            std::int64_t{listed.location.number},              // Position
            std::int64_t{2},                                   // DeviceType: disk
            null,                                              // UserName
            null,                                              // ServerName
            header.databaseName,                               // DatabaseName
            std::int64_t{written_by::kDatabaseVersion},        // DatabaseVersion
            null,                                              // DatabaseCreationDate
            std::to_string(size),                              // BackupSize
            null,                                              // FirstLSN
            null,                                              // LastLSN
            null,                                              // CheckpointLSN
            null,                                              // DatabaseBackupLSN
            written,                                           // BackupStartDate
            written,                                           // BackupFinishDate
            std::int64_t{written_by::kSortOrder},              // SortOrder
            std::int64_t{serverCollation().codePage},          // CodePage
            std::int64_t{written_by::kUnicodeLocaleId},        // UnicodeLocaleId
            std::int64_t{written_by::kUnicodeComparisonStyle}, // UnicodeComparisonStyle
            std::int64_t{written_by::kCompatibilityLevel},     // CompatibilityLevel
            std::int64_t{written_by::kSoftwareVendorId},       // SoftwareVendorId
            std::int64_t{written_by::kSoftwareMajor},          // SoftwareVersionMajor
            std::int64_t{written_by::kSoftwareMinor},          // SoftwareVersionMinor
            std::int64_t{written_by::kSoftwareBuild},          // SoftwareVersionBuild
            null,                                              // MachineName
            std::int64_t{written_by::kFlags},                  // Flags
            null,                                              // BindingID
            null,                                              // RecoveryForkID
            serverCollation().name,                            // Collation
            null,                                              // FamilyGUID
            no,                                                // HasBulkLoggedData
            no,                                                // IsSnapshot
            no,                                                // IsReadOnly
            no,                                                // IsSingleUser
            yes,                                               // HasBackupChecksums
            no,                                                // IsDamaged
            no,                                                // BeginsLogChain
            no,                                                // HasIncompleteMetaData
            no,                                                // IsForceOffline
            header.copyOnly ? yes : no,                        // IsCopyOnly
            null,                                              // FirstRecoveryForkID
            null,                                              // ForkPointLSN
            null,                                              // RecoveryModel
            null,                                              // DifferentialBaseLSN
            null,                                              // DifferentialBaseGUID
            std::string("Database"),                           // BackupTypeDescription
            setPartGuid(header.setId, 0),                      // BackupSetGUID
            size,                                              // CompressedBackupSize
            no,                                                // Containment
            null,                                              // KeyAlgorithm
            null,                                              // EncryptorThumbprint
            null};                                             // EncryptorType
}

} // namespace

void runHeaderOnly(MaintenanceContext& context, const GivenPath& disk) {
    requireReachableDevice(disk, msg::Operation::RestoreHeaderOnly);
    std::vector<backup::ListedSet> sets;
    try {
        sets = backup::BackupReader(disk.file()).listSets();
    } catch (const backup::BackupError& error) {
        throw SqlError{backupFailureMessages(error, disk, msg::Operation::RestoreHeaderOnly)};
    }
    context.sink.columns(headerColumns());
    for (const auto& set : sets)
        context.sink.row(headerRow(set));
}

} // namespace standin::maintenance
