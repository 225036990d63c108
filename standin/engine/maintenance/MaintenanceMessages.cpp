#include "MaintenanceMessages.h"

#include <cstdio>

namespace standin::maintenance::msg {

namespace {

SqlMessage info(int number, std::string text, int severity = 10) {
    return SqlMessage{number, severity, 1, std::move(text), {}, 1};
}

SqlMessage error(int number, std::string text, int severity = 16, int state = 1) {
    return SqlMessage{number, severity, state, std::move(text), {}, 1};
}

std::string pageId(int fileId, std::int64_t page) {
    // Appended piece by piece: GCC 12 at -O3 misreads "literal" + std::string as an
    // overlapping copy (-Wrestrict).
    std::string text = "(";
    text += std::to_string(fileId);
    text += ':';
    text += std::to_string(page);
    text += ')';
    return text;
}

const char* operationName(Operation operation) {
    switch (operation) {
    case Operation::BackupDatabase:
        return "BACKUP DATABASE";
    case Operation::VerifyDatabase:
        return "VERIFY DATABASE";
    case Operation::RestoreDatabase:
        return "RESTORE DATABASE";
    case Operation::RestoreFileList:
        return "RESTORE FILELIST";
    }
    return "";
}

// "%d.%03d": SQL Server prints seconds and rates with three decimals.
std::string threeDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

} // namespace

SqlMessage dbccResultsFor(const std::string& database) {
    return info(2536, "DBCC results for '" + database + "'.");
}

SqlMessage rowsInPages(std::int64_t rows, std::int64_t pages, const std::string& table) {
    return info(2593, "There are " + std::to_string(rows) + " rows in " + std::to_string(pages) +
                          " pages for object \"" + table + "\".");
}

SqlMessage pageNotProcessed(int fileId, std::int64_t page) {
    return error(8928, "Object ID 0, index ID 0, partition ID 0, alloc unit ID 0 (type In-row "
                       "data): Page " +
                           pageId(fileId, page) +
                           " could not be processed. See other errors for details.");
}

SqlMessage tableError(int fileId, std::int64_t page, const std::string& test) {
    return error(8939, "Table error: Object ID 0, index ID 0, partition ID 0, alloc unit ID 0 "
                       "(type In-row data), page " +
                           pageId(fileId, page) + ". Test (" + test + ") failed.");
}

SqlMessage invalidFileHeaderPage(int fileId) {
    return error(8946, "Table error: Allocation page " + pageId(fileId, 0) +
                           " has invalid file header page header values.");
}

SqlMessage errorsNotInAnyObject(int allocation, int consistency) {
    return info(8954, "CHECKDB found " + std::to_string(allocation) + " allocation errors and " +
                          std::to_string(consistency) +
                          " consistency errors not associated with any single object.");
}

SqlMessage checkdbFound(int allocation, int consistency, const std::string& database) {
    return info(8989, "CHECKDB found " + std::to_string(allocation) + " allocation errors and " +
                          std::to_string(consistency) + " consistency errors in database '" +
                          database + "'.");
}

SqlMessage minimumRepairLevel(const std::string& database) {
    return info(8958, "repair_allow_data_loss is the minimum repair level for the errors found "
                      "by DBCC CHECKDB (" +
                          database + ").");
}

SqlMessage dbccCompleted() {
    return info(2528, "DBCC execution completed. If DBCC printed error messages, contact your "
                      "system administrator.");
}

SqlMessage databaseNotFoundForDbcc(const std::string& database) {
    return error(2520, "Could not find database '" + database +
                           "'. The database either does not exist, or was dropped before a "
                           "statement tried to use it. Verify if the database exists by "
                           "querying the sys.databases catalog view.");
}

SqlMessage databaseMissing(const std::string& database) {
    return error(911, "Database '" + database +
                          "' does not exist. Make sure that the name is entered correctly.");
}

SqlMessage databaseOffline(const std::string& database) {
    return error(942, "Database '" + database + "' cannot be opened because it is offline.", 14, 4);
}

SqlMessage databaseExists(const std::string& database) {
    return error(1801,
                 "Database '" + database + "' already exists. Choose a different database name.");
}

SqlMessage emptyName() {
    return error(1038,
                 "An object or column name is missing or empty. For SELECT INTO statements, "
                 "verify each column has a name. For other statements, look for empty alias "
                 "names. Aliases defined as \"\" or [] are not allowed. Change the alias to a "
                 "valid name.",
                 15);
}

SqlMessage terminatingAbnormally(Operation operation) {
    return error(3013, std::string(operationName(operation)) + " is terminating abnormally.");
}

SqlMessage pagesProcessed(std::int64_t pages, const std::string& database,
                          const std::string& logicalFile, int setNumber) {
    return info(4035,
                "Processed " + std::to_string(pages) + " pages for database '" + database +
                    "', file '" + logicalFile + "' on file " + std::to_string(setNumber) + ".",
                0);
}

SqlMessage successfullyProcessed(Operation operation, std::int64_t pages, double seconds) {
    double megabytes = static_cast<double>(pages) * 8.0 / 1024.0;
    double rate = seconds > 0 ? megabytes / seconds : 0.0;
    return info(3014,
                std::string(operationName(operation)) + " successfully processed " +
                    std::to_string(pages) + " pages in " + threeDecimals(seconds) + " seconds (" +
                    threeDecimals(rate) + " MB/sec).",
                0);
}

SqlMessage cannotOpenDevice(const std::string& path, const std::string& osError) {
    return error(3201, "Cannot open backup device '" + path + "'. Operating system error " +
                           osError + ".");
}

SqlMessage writeFailed(const std::string& path, const std::string& osError) {
    return error(3202, "Write on \"" + path + "\" failed: " + osError);
}

SqlMessage readFailed(const std::string& path, const std::string& osError) {
    return error(3203, "Read on \"" + path + "\" failed: " + osError);
}

SqlMessage mediaFamilyMalformed(const std::string& path) {
    return error(3241, "The media family on device '" + path +
                           "' is incorrectly formed. SQL Server cannot process this media "
                           "family.");
}

SqlMessage backupSetValid(int setNumber) {
    return info(3262, "The backup set on file " + std::to_string(setNumber) + " is valid.", 0);
}

SqlMessage malformedTail(const std::string& path) {
    return error(3266, "The backup data at the end of '" + path +
                           "' is incorrectly formatted. Backup sets on the media might be "
                           "damaged and unusable. To determine the backup sets on the media, "
                           "use RESTORE HEADERONLY. To determine the usability of the backup "
                           "sets, run RESTORE VERIFYONLY. If all of the backup sets are "
                           "incomplete, reformat the media using BACKUP WITH FORMAT, which "
                           "destroys all the backup sets.");
}

SqlMessage damageDetected() {
    return error(3189, "Damage to the backup set was detected.");
}

SqlMessage pageErrorInBackup(int fileId, std::int64_t page, const std::string& database) {
    return error(3183, "RESTORE detected an error on page " + pageId(fileId, page) +
                           " in database \"" + database + "\" as read from the backup set.");
}

SqlMessage setIncomplete(const std::string& path) {
    return error(3256, "The backup set on device '" + path +
                           "' was terminated while it was being created and is incomplete. "
                           "RESTORE sequence is terminated abnormally.");
}

SqlMessage noSuchFileOnDevice(int setNumber, const std::string& path) {
    return error(4038,
                 "Cannot find file ID " + std::to_string(setNumber) + " on device '" + path + "'.");
}

SqlMessage exclusiveAccessRefused() {
    return error(3101, "Exclusive access could not be obtained because the database is in use.");
}

SqlMessage inUseByThisSession(const std::string& database) {
    return error(3102, "RESTORE cannot process database '" + database +
                           "' because it is in use by this session. It is recommended that the "
                           "master database be used when performing this operation.");
}

SqlMessage logicalFileNotInBackup(const std::string& logical, const std::string& database) {
    return error(3234, "Logical file '" + logical + "' is not part of database '" + database +
                           "'. Use RESTORE FILELISTONLY to list the logical file names.");
}

SqlMessage fileUsedByDatabase(const std::string& path, const std::string& database) {
    return error(1834, "The file '" + path +
                           "' cannot be overwritten.  It is being used by "
                           "database '" +
                           database + "'.");
}

SqlMessage backupOfAnotherDatabase(const std::string& database) {
    return error(3154, "The backup set holds a backup of a database other than the existing '" +
                           database + "' database.");
}

SqlMessage directoryLookupFailed(const std::string& path, const std::string& osError) {
    return error(5133, "Directory lookup for the file \"" + path +
                           "\" failed with the operating system error " + osError + ".");
}

SqlMessage rollingBack(int percent) {
    return info(5060, "Nonqualified transactions are being rolled back. Estimated rollback "
                      "completion: " +
                          std::to_string(percent) + "%.");
}

SqlMessage alterNotPermitted(const std::string& database) {
    return error(5011,
                 "User does not have permission to alter database '" + database +
                     "', the database does not exist, or the database is not in a state "
                     "that allows access checks.",
                 14);
}

SqlMessage alterFailed() {
    return error(5069, "ALTER DATABASE statement failed.");
}

SqlMessage stateChangeWhileInUse(const std::string& database) {
    return error(5070, "Database state cannot be changed while other users are using the "
                       "database '" +
                           database + "'");
}

SqlMessage cannotRestart(const std::string& database) {
    return error(5181, "Could not restart database \"" + database +
                           "\". Reverting to the previous "
                           "status.");
}

SqlMessage cannotOpenPhysicalFile(const std::string& path, int osErrorNumber,
                                  const std::string& osError) {
    return error(5120, "Unable to open the physical file \"" + path +
                           "\". Operating system error " + std::to_string(osErrorNumber) + ": \"" +
                           osError + "\".");
}

SqlMessage notPrimaryFile(const std::string& path) {
    return error(5171, path + " is not a primary database file.");
}

SqlMessage invalidFileHeader(const std::string& path) {
    return error(5172, "The header for file '" + path +
                           "' is not a valid database file header. The FILE SIZE property is "
                           "incorrect.");
}

SqlMessage filesDoNotMatch() {
    return error(5173, "One or more files do not match the primary file of the database. If you "
                       "are attempting to attach a database, retry the operation with the "
                       "correct files.  If this is an existing database, the file may be "
                       "corrupted and should be restored from a backup.");
}

SqlMessage createDatabaseFailed() {
    return error(1802, "CREATE DATABASE failed. Some file names listed could not be created. "
                       "Check related errors.");
}

SqlMessage cannotDetachInUse(const std::string& database) {
    return error(3703,
                 "Cannot detach the database '" + database + "' because it is currently in use.");
}

SqlMessage databaseDoesNotExist(const std::string& database) {
    return error(15010, "The database '" + database +
                            "' does not exist. Supply a valid database name. To see available "
                            "databases, use sys.databases.");
}

} // namespace standin::maintenance::msg
