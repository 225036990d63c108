#pragma once

// SQL Server's messages for the maintenance statements: number, severity, state and text.

#include "engine/SqlMessage.h"

#include <cstdint>
#include <string>

namespace standin::maintenance::msg {

// Integrity check.
SqlMessage dbccResultsFor(const std::string& database);                                  // 2536
SqlMessage rowsInPages(std::int64_t rows, std::int64_t pages, const std::string& table); // 2593
SqlMessage pageNotProcessed(int fileId, std::int64_t page);                              // 8928
SqlMessage tableError(int fileId, std::int64_t page, const std::string& test);           // 8939
SqlMessage invalidFileHeaderPage(int fileId);                                            // 8946
SqlMessage errorsNotInAnyObject(int allocation, int consistency);                        // 8954
SqlMessage checkdbFound(int allocation, int consistency, const std::string& database);   // 8989
SqlMessage minimumRepairLevel(const std::string& database);                              // 8958
SqlMessage dbccCompleted();                                                              // 2528
SqlMessage databaseNotFoundForDbcc(const std::string& database);                         // 2520

// Databases.
SqlMessage databaseMissing(const std::string& database); // 911
SqlMessage databaseOffline(const std::string& database); // 942
SqlMessage databaseExists(const std::string& database);  // 1801
SqlMessage emptyName();                                  // 1038

// Backup and restore.
enum class Operation { BackupDatabase, VerifyDatabase, RestoreDatabase, RestoreFileList };
SqlMessage terminatingAbnormally(Operation operation); // 3013
SqlMessage pagesProcessed(std::int64_t pages, const std::string& database,
                          const std::string& logicalFile, int setNumber);                   // 4035
SqlMessage successfullyProcessed(Operation operation, std::int64_t pages, double seconds);  // 3014
SqlMessage cannotOpenDevice(const std::string& path, const std::string& osError);           // 3201
SqlMessage writeFailed(const std::string& path, const std::string& osError);                // 3202
SqlMessage readFailed(const std::string& path, const std::string& osError);                 // 3203
SqlMessage mediaFamilyMalformed(const std::string& path);                                   // 3241
SqlMessage backupSetValid(int setNumber);                                                   // 3262
SqlMessage malformedTail(const std::string& path);                                          // 3266
SqlMessage damageDetected();                                                                // 3189
SqlMessage pageErrorInBackup(int fileId, std::int64_t page, const std::string& database);   // 3183
SqlMessage setIncomplete(const std::string& path);                                          // 3256
SqlMessage noSuchFileOnDevice(int setNumber, const std::string& path);                      // 4038
SqlMessage exclusiveAccessRefused();                                                        // 3101
SqlMessage inUseByThisSession(const std::string& database);                                 // 3102
SqlMessage logicalFileNotInBackup(const std::string& logical, const std::string& database); // 3234
SqlMessage fileUsedByDatabase(const std::string& path, const std::string& database);        // 1834
SqlMessage backupOfAnotherDatabase(const std::string& database);                            // 3154
SqlMessage directoryLookupFailed(const std::string& path, const std::string& osError);      // 5133

// ALTER DATABASE.
SqlMessage rollingBack(int percent);                           // 5060
SqlMessage alterNotPermitted(const std::string& database);     // 5011
SqlMessage alterFailed();                                      // 5069
SqlMessage stateChangeWhileInUse(const std::string& database); // 5070
SqlMessage cannotRestart(const std::string& database);         // 5181

// Files, detach and attach.
SqlMessage cannotOpenPhysicalFile(const std::string& path, int osErrorNumber,
                                  const std::string& osError); // 5120
SqlMessage notPrimaryFile(const std::string& path);            // 5171
SqlMessage invalidFileHeader(const std::string& path);         // 5172
SqlMessage filesDoNotMatch();                                  // 5173
SqlMessage createDatabaseFailed();                             // 1802
SqlMessage cannotDetachInUse(const std::string& database);     // 3703
SqlMessage databaseDoesNotExist(const std::string& database);  // 15010

} // namespace standin::maintenance::msg
