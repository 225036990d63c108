#pragma once

// SQL Server's messages: one factory per number, with its severity, state and text, so that
// each text lives here only. Errors are thrown as SqlError(msg::...).

#include "common/SqlMessage.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace standin::msg {

// Batches: parsing.
SqlMessage syntaxError(const std::string& near, bool reservedWord);         // 102, 156
SqlMessage identifierTooLong(const std::string& name, std::size_t maximum); // 103
SqlMessage unclosedQuotation(const std::string& text);                      // 105
SqlMessage missingEndComment();                                             // 113
SqlMessage nestedTooDeeply();                                               // 191

// Names, expressions and queries.
SqlMessage invalidObject(const std::string& name); // 208
// 229: "The SELECT permission was denied on the object 'backupset', database 'msdb', ..."
SqlMessage permissionDenied(const std::string& permission, const std::string& object,
                            const std::string& database, const std::string& schema);
SqlMessage invalidColumn(const std::string& name);         // 207
SqlMessage ambiguousColumn(const std::string& name);       // 209
SqlMessage unboundIdentifier(const std::string& name);     // 4104
SqlMessage moreColumnsThanValues();                        // 109
SqlMessage fewerColumnsThanValues();                       // 110
SqlMessage subqueryReturnsSeveralColumns();                // 116
SqlMessage subqueryReturnsSeveralValues();                 // 512
SqlMessage columnNamedTwice(const std::string& column);    // 264
SqlMessage orderByPositionOutOfRange(int position);        // 108
SqlMessage groupByWithoutColumn();                         // 164
SqlMessage columnNotPermitted(const std::string& name);    // 128
SqlMessage undeclaredVariable(const std::string& name);    // 137
SqlMessage variableDeclaredTwice(const std::string& name); // 134
SqlMessage assignmentWithRetrieval();                      // 141
// 174 for a function of one argument count, 189 for one of a range; the name lower-cased.
SqlMessage wrongArgumentCount(const std::string& function, std::size_t fewest,
                              std::size_t most);                               // 174, 189
SqlMessage unknownFunction(const std::string& name);                           // 195
SqlMessage noTableToSelectFrom();                                              // 263
SqlMessage adHocCatalogUpdate();                                               // 259
SqlMessage invalidOperandType(const std::string& type, const std::string& op); // 8117
SqlMessage invalidArgumentType(const std::string& type, int position,
                               const std::string& function);            // 8116
SqlMessage nullIfOfNull();                                              // 4151
SqlMessage unknownDatePart(const std::string& name);                    // 155
SqlMessage invalidParameter(int position, const std::string& function); // 1023
SqlMessage invalidLengthParameter(const std::string& function);         // 536
SqlMessage dateAddOverflow(const std::string& typeName);                // 517
SqlMessage dateDiffOverflow();                                          // 535
SqlMessage invalidFloatingPointOperation();                             // 3623
SqlMessage notInGroupBy(const std::string& column);                     // 8120

// Types and conversions.
SqlMessage columnSizeTooLarge(int size, const std::string& column, int maximum); // 131
SqlMessage scaleOutOfRange(int scale, const std::string& column, int precision); // 183
SqlMessage zeroLength();                                                         // 1001
SqlMessage invalidTypeScale(int scale, const std::string& typeName);             // 1002
SqlMessage precisionTooLarge(int precision);                                     // 2750
SqlMessage unknownType(const std::string& name);                                 // 2715
SqlMessage conversionFailed(const std::string& sourceType, const std::string& text,
                            const std::string& targetType);                                  // 245
SqlMessage dateConversionFailed();                                                           // 241
SqlMessage dateOutOfRange(const std::string& sourceType, const std::string& targetType);     // 242
SqlMessage explicitConversion(const std::string& sourceType, const std::string& targetType); // 529
SqlMessage moneySyntax();                                                                    // 235
SqlMessage guidConversionFailed();                                                           // 8169
SqlMessage sequentialIdOutsideDefault();                                                     // 302
SqlMessage operandTypeClash(const std::string& sourceType, const std::string& targetType);   // 206
SqlMessage conversionError(const std::string& sourceType, const std::string& targetType);    // 8114
SqlMessage arithmeticOverflow(const std::string& source, const std::string& targetType);     // 8115
SqlMessage divideByZero();                                                                   // 8134
SqlMessage deleteFileFailed(int osError, const std::string& osText); // 22049
SqlMessage truncated();                                              // 8152

// Constraints and storage failures.
SqlMessage nullNotAllowed(const std::string& column, const std::string& table,
                          const std::string& verb); // 515
// keyValue: the duplicate key as "1, abc"; empty when it is not known.
SqlMessage duplicateKey(const std::string& constraintKind, const std::string& table,
                        const std::string& keyValue); // 2627
SqlMessage duplicateIndexKey(const std::string& table, const std::string& index,
                             const std::string& keyValue);                  // 2601
SqlMessage explicitIdentityValue(const std::string& table);                 // 544
SqlMessage indexExists(const std::string& index, const std::string& table); // 1913
SqlMessage duplicatesForUniqueIndex(const std::string& table, const std::string& index,
                                    const std::string& keyValue); // 1505
SqlMessage severalIdentityColumns(const std::string& table);      // 2744
SqlMessage identityTypeInvalid(const std::string& column);        // 2749
SqlMessage deadlockVictim(int spid);                              // 1205
SqlMessage lockTimeout();                                         // 1222
// object: "dbo.t", or empty when no table is named.
SqlMessage filegroupFull(const std::string& object, const std::string& database);  // 1105
SqlMessage licensedSizeExceeded(std::int64_t limitMb);                             // 1827
SqlMessage logicalIoError(const std::string& database, const std::string& detail); // 824
SqlMessage osIoError(const std::string& database, const std::string& detail);      // 823
SqlMessage statementTerminated();                                                  // 3621
SqlMessage notSupported(const std::string& what); // 40000: the stand-in lacks it

// Session options.
SqlMessage unknownSetOption(const std::string& option); // 195
// A SET option's value or a login's option this server does not honour, as Azure SQL
// refuses one.
SqlMessage optionNotSupported(const std::string& option);   // 40517
SqlMessage userInstanceNotSupported();                      // 18493
SqlMessage snapshotNotAllowed(const std::string& database); // 3952
SqlMessage uncommittableAtBatchEnd();                       // 3998

// Tables.
SqlMessage objectExists(const std::string& name);                                // 2714
SqlMessage duplicateColumn(const std::string& column, const std::string& table); // 2705
SqlMessage columnNotInTable(const std::string& column);                          // 1911
enum class DroppedKind { Table, Database };
SqlMessage cannotDrop(DroppedKind kind, const std::string& name); // 3701

// Transactions, sessions and logins.
SqlMessage uncommittableTransaction();                                              // 3930
SqlMessage commitWithoutBegin();                                                    // 3902
SqlMessage rollbackWithoutBegin();                                                  // 3903
SqlMessage savepointOutsideTransaction();                                           // 628
SqlMessage noSuchSavepoint(const std::string& name);                                // 6401
SqlMessage badWaitforTime(const std::string& text);                                 // 148
SqlMessage killInsideTransaction();                                                 // 6115
SqlMessage killOwnProcess();                                                        // 6104
SqlMessage killSystemProcess();                                                     // 6107
SqlMessage notActiveProcess(long long spid);                                        // 6106
SqlMessage databaseChanged(const std::string& database);                            // 5701
SqlMessage languageChanged(const std::string& language);                            // 5703
SqlMessage unknownLanguage(const std::string& name);                                // 2740
SqlMessage unknownLoginLanguage(const std::string& name);                           // 4019
SqlMessage badDateFormat(const std::string& order);                                 // 2741
SqlMessage dateFirstOutOfRange(long long value);                                    // 2742
SqlMessage loginFailed(const std::string& user);                                    // 18456
SqlMessage untrustedDomain();                                                       // 18452
SqlMessage noPermission();                                                          // 15247
SqlMessage principalExists(const std::string& name);                                // 15025
SqlMessage passwordTooSimple();                                                     // 15118
SqlMessage cannotOpenLoginDatabase(const std::string& database);                    // 4060
SqlMessage procedureNotFound(const std::string& name);                              // 2812
SqlMessage tooFewArguments(const std::string& function);                            // 313
SqlMessage tooManyArguments(const std::string& function);                           // 8144
SqlMessage qualifierNotCurrentDatabase();                                           // 15250
SqlMessage severalPrimaryKeys(const std::string& table);                            // 8110
SqlMessage nullablePrimaryKeyColumn(const std::string& table);                      // 8111
SqlMessage constraintNotCreated();                                                  // 1750
SqlMessage unionColumnCount();                                                      // 205
SqlMessage unionOrderByNotInSelectList();                                           // 104
SqlMessage unnamedColumn(int position, const std::string& table);                   // 8155
SqlMessage columnNamedTwiceIn(const std::string& column, const std::string& table); // 8156
SqlMessage moreColumnsThanListed(const std::string& table);                         // 8158
SqlMessage fewerColumnsThanListed(const std::string& table);                        // 8159
SqlMessage parameterNotSupplied(const std::string& procedure,
                                const std::string& parameter); // 201
SqlMessage preparedStatementNotFound(long long handle);        // 8179
// An RPC parameter that cannot be decoded: its number counts from 1, its name as sent.
SqlMessage rpcParameterLength(int number, const std::string& name, int wireType); // 8016
SqlMessage rpcParameterValue(int number, const std::string& name,
                             const std::string& typeName); // 8023
SqlMessage distributedTransactions();                      // 8509
// 0: class 16 when one statement failed inside the server, 20 when the connection ends.
SqlMessage severeError(int severity = 16);
SqlMessage sessionInKillState(); // 596, class 21

// Integrity check.
SqlMessage dbccResultsFor(const std::string& database);                                  // 2536
SqlMessage rowsInPages(std::int64_t rows, std::int64_t pages, const std::string& table); // 2593
// Where damage lies: the object (0 when none can be named), its index and the page.
struct DamagedPage {
    int objectId = 0;
    int indexId = 0;
    int fileId = 1;
    std::int64_t page = 0;
};
SqlMessage pageNotProcessed(const DamagedPage& where);                    // 8928
SqlMessage tableError(const DamagedPage& where, const std::string& test); // 8939
SqlMessage errorsInTable(int allocation, int consistency, const std::string& table,
                         int objectId);                                                // 8990
SqlMessage invalidFileHeaderPage(int fileId);                                          // 8946
SqlMessage errorsNotInAnyObject(int allocation, int consistency);                      // 8954
SqlMessage checkdbFound(int allocation, int consistency, const std::string& database); // 8989
SqlMessage minimumRepairLevel(const std::string& database);                            // 8958
SqlMessage dbccCompleted();                                                            // 2528
SqlMessage databaseNotFoundForDbcc(const std::string& database);                       // 2520

// Databases.
SqlMessage databaseMissing(const std::string& database);      // 911
SqlMessage databaseOffline(const std::string& database);      // 942
SqlMessage databaseInaccessible(const std::string& database); // 945
SqlMessage databaseExists(const std::string& database);       // 1801
SqlMessage emptyName();                                       // 1038
SqlMessage databaseInUse(const std::string& database);        // 3702
enum class SystemDatabaseRefusal { Drop, Detach };
SqlMessage systemDatabase(SystemDatabaseRefusal refusal, const std::string& database); // 3708
SqlMessage fileActivationFailed(const std::string& path);                              // 5105
SqlMessage fileExists(const std::string& path);                                        // 5170
SqlMessage restorePlanningProblems();
SqlMessage cannotRestoreFileTo(const std::string& logicalName, const std::string& path); // 3156
SqlMessage printed(const std::string& text); // PRINT: 0, severity 0
// RAISERROR and THROW: the batch's own number, text, severity and state.
SqlMessage userMessage(int number, const std::string& text, int severity, int state);
SqlMessage rethrowOutsideCatch();                            // 10704
SqlMessage throwNumberOutOfRange(int number);                // 35100
SqlMessage messageNotFound(int number);                      // 18054
SqlMessage breakOutsideLoop();                               // 135
SqlMessage continueOutsideLoop();                            // 136
SqlMessage topWithOffset();                                  // 10741
SqlMessage offsetNegative();                                 // 10742
SqlMessage offsetNotInteger();                               // 10743
SqlMessage fetchCountNotPositive();                          // 10744
SqlMessage fetchCountNotInteger();                           // 1060
SqlMessage rankingWithoutOrder(const std::string& function); // 4112
SqlMessage notWindowFunction(const std::string& function);   // 4109
SqlMessage distinctWithOver(); // 10759                                                  // 3119
SqlMessage createFileFailed(const std::string& path, const std::string& osError); // 5123
// Listing a folder of the server's machine failed: the OS error as "3(...)", the call
// that failed and the path it was given.
SqlMessage osErrorWhileAttempting(const std::string& osError, const std::string& attempt,
                                  const std::string& path); // 3634

// Backup and restore.
enum class Operation {
    BackupDatabase,
    VerifyDatabase,
    RestoreDatabase,
    RestoreFileList,
    RestoreHeaderOnly
};
// 3009: the backup or restore succeeded, but msdb's history of it could not be written.
SqlMessage historyNotRecorded();
SqlMessage terminatingAbnormally(Operation operation); // 3013
// edition: "Express Edition (64-bit)".
SqlMessage compressionNotSupported(const std::string& edition); // 1844
// kind: "BACKUP".
SqlMessage unrecognizedOption(const std::string& option, const std::string& kind); // 155
SqlMessage pagesProcessed(std::int64_t pages, const std::string& database,
                          const std::string& logicalFile, int setNumber);                   // 4035
SqlMessage successfullyProcessed(Operation operation, std::int64_t pages, double seconds);  // 3014
SqlMessage cannotOpenDevice(const std::string& path, const std::string& osError);           // 3201
SqlMessage writeFailed(const std::string& path, const std::string& osError);                // 3202
SqlMessage readFailed(const std::string& path, const std::string& osError);                 // 3203
SqlMessage mediaFamilyMalformed(const std::string& path);                                   // 3241
SqlMessage percentProcessed(int percent);                                                   // 3211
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
SqlMessage fileClaimedTwice(const std::string& path, const std::string& first,
                            const std::string& second); // 3176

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

} // namespace standin::msg
