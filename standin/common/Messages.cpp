#include "common/Messages.h"

#include "common/AsciiCase.h"
#include "common/Utf8.h"

#include <cstdio>

namespace standin::msg {

namespace {

SqlMessage info(int number, std::string text, int severity = 10) {
    return SqlMessage{number, severity, 1, std::move(text), {}, 1};
}

SqlMessage error(int number, std::string text, int severity = 16, int state = 1) {
    return SqlMessage{number, severity, state, std::move(text), {}, 1};
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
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
    case Operation::RestoreHeaderOnly:
        return "RESTORE HEADERONLY";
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

SqlMessage syntaxError(const std::string& near, bool reservedWord) {
    if (reservedWord)
        return error(156, "Incorrect syntax near the keyword " + quoted(near) + ".", 15);
    return error(102, "Incorrect syntax near " + quoted(near) + ".", 15);
}

SqlMessage identifierTooLong(const std::string& name, std::size_t maximum) {
    return error(103,
                 "The identifier that starts with " + quoted(firstCharacters(name, maximum)) +
                     " is too long. Maximum length is " + std::to_string(maximum) + ".",
                 15, 4);
}

SqlMessage unclosedQuotation(const std::string& text) {
    return error(105, "Unclosed quotation mark after the character string " + quoted(text) + ".",
                 15);
}

SqlMessage missingEndComment() {
    return error(113, "Missing end comment mark '*/'.", 15);
}

SqlMessage nestedTooDeeply() {
    return error(191,
                 "Some part of your SQL statement is nested too deeply. Rewrite the query or "
                 "break it up into smaller queries.",
                 15);
}

SqlMessage invalidObject(const std::string& name) {
    return error(208, "Invalid object name " + quoted(name) + ".");
}

SqlMessage permissionDenied(const std::string& permission, const std::string& object,
                            const std::string& database, const std::string& schema) {
    return error(229,
                 "The " + permission + " permission was denied on the object " + quoted(object) +
                     ", database " + quoted(database) + ", schema " + quoted(schema) + ".",
                 14, 5);
}

SqlMessage invalidColumn(const std::string& name) {
    return error(207, "Invalid column name " + quoted(name) + ".");
}

SqlMessage ambiguousColumn(const std::string& name) {
    return error(209, "Ambiguous column name " + quoted(name) + ".");
}

SqlMessage unboundIdentifier(const std::string& name) {
    return error(4104, "The multi-part identifier \"" + name + "\" could not be bound.");
}

SqlMessage moreColumnsThanValues() {
    return error(109,
                 "There are more columns in the INSERT statement than values specified in the "
                 "VALUES clause. The number of values in the VALUES clause must match the number "
                 "of columns specified in the INSERT statement.",
                 15);
}

SqlMessage fewerColumnsThanValues() {
    return error(110,
                 "There are fewer columns in the INSERT statement than values specified in the "
                 "VALUES clause. The number of values in the VALUES clause must match the number "
                 "of columns specified in the INSERT statement.",
                 15);
}

SqlMessage subqueryReturnsSeveralColumns() {
    return error(116, "Only one expression can be specified in the select list when the subquery "
                      "is not introduced with EXISTS.");
}

SqlMessage subqueryReturnsSeveralValues() {
    return error(512, "Subquery returned more than 1 value. This is not permitted when the "
                      "subquery follows =, !=, <, <= , >, >= or when the subquery is used as an "
                      "expression.");
}

SqlMessage columnNamedTwice(const std::string& column) {
    return error(264, "The column name '" + column +
                          "' is specified more than once in the SET clause or column list of an "
                          "INSERT. A column cannot be assigned more than one value in the same "
                          "clause. Modify the clause to make sure that a column is updated only "
                          "once. If this statement updates or inserts columns into a view, column "
                          "aliasing can conceal the duplication in your code.");
}

SqlMessage groupByWithoutColumn() {
    return error(164,
                 "Each GROUP BY expression must contain at least one column that is not an "
                 "outer reference.",
                 15);
}

SqlMessage orderByPositionOutOfRange(int position) {
    return error(108,
                 "The ORDER BY position number " + std::to_string(position) +
                     " is out of range of the number of items in the select list.",
                 15);
}

SqlMessage columnNotPermitted(const std::string& name) {
    return error(128,
                 "The name \"" + name +
                     "\" is not permitted in this context. Valid expressions are constants, "
                     "constant expressions, and in some contexts variables. Column names are not "
                     "permitted.",
                 15);
}

SqlMessage undeclaredVariable(const std::string& name) {
    return error(137, "Must declare the scalar variable \"" + name + "\".", 15, 2);
}

SqlMessage variableDeclaredTwice(const std::string& name) {
    return error(134,
                 "The variable name '" + name +
                     "' has already been declared. Variable names must be unique within a query "
                     "batch or stored procedure.",
                 15, 2);
}

SqlMessage assignmentWithRetrieval() {
    return error(141,
                 "A SELECT statement that assigns a value to a variable must not be combined with "
                 "data-retrieval operations.",
                 15);
}

SqlMessage wrongArgumentCount(const std::string& function, std::size_t fewest, std::size_t most) {
    std::string name = asciiLower(function);
    if (fewest == most)
        return error(
            174, "The " + name + " function requires " + std::to_string(fewest) + " argument(s).",
            15);
    return error(189,
                 "The " + name + " function requires " + std::to_string(fewest) + " to " +
                     std::to_string(most) + " arguments.",
                 15);
}

SqlMessage unknownFunction(const std::string& name) {
    return error(195, quoted(name) + " is not a recognized built-in function name.", 15, 10);
}

SqlMessage noTableToSelectFrom() {
    return error(263, "Must specify table to select from.");
}

SqlMessage adHocCatalogUpdate() {
    return error(259, "Ad hoc updates to system catalogs are not allowed.");
}

SqlMessage invalidOperandType(const std::string& type, const std::string& op) {
    return error(8117, "Operand data type " + type + " is invalid for " + op + " operator.");
}

SqlMessage invalidArgumentType(const std::string& type, int position, const std::string& function) {
    return error(8116, "Argument data type " + type + " is invalid for argument " +
                           std::to_string(position) + " of " + function + " function.");
}

SqlMessage nullIfOfNull() {
    return error(4151, "The type of the first argument to NULLIF cannot be the NULL constant "
                       "because the type of the first argument has to be known.");
}

SqlMessage unknownDatePart(const std::string& name) {
    return unrecognizedOption(name, "datepart");
}

SqlMessage invalidParameter(int position, const std::string& function) {
    return error(
        1023, "Invalid parameter " + std::to_string(position) + " specified for " + function + ".",
        15);
}

SqlMessage invalidLengthParameter(const std::string& function) {
    return error(536, "Invalid length parameter passed to the " + function + " function.");
}

SqlMessage dateAddOverflow(const std::string& typeName) {
    return error(517, "Adding a value to a '" + typeName + "' column caused an overflow.");
}

SqlMessage dateDiffOverflow() {
    return error(535, "The datediff function resulted in an overflow. The number of dateparts "
                      "separating two date/time instances is too large. Try to use datediff "
                      "with a less precise datepart.");
}

SqlMessage invalidFloatingPointOperation() {
    return error(3623, "An invalid floating point operation occurred.");
}

SqlMessage notInGroupBy(const std::string& column) {
    return error(8120, "Column " + quoted(column) +
                           " is invalid in the select list because it is not contained in either "
                           "an aggregate function or the GROUP BY clause.");
}

SqlMessage columnSizeTooLarge(int size, const std::string& column, int maximum) {
    return error(131,
                 "The size (" + std::to_string(size) + ") given to the column " + quoted(column) +
                     " exceeds the maximum allowed for any data type (" + std::to_string(maximum) +
                     ").",
                 15, 2);
}

SqlMessage scaleOutOfRange(int scale, const std::string& column, int precision) {
    return error(183,
                 "The scale (" + std::to_string(scale) + ") for column " + quoted(column) +
                     " must be within the range 0 to " + std::to_string(precision) + ".",
                 15);
}

SqlMessage zeroLength() {
    return error(1001, "Line 1: Length or precision specification 0 is invalid.", 15);
}

SqlMessage invalidTypeScale(int scale, const std::string& typeName) {
    return error(1002,
                 "Line 1: Specified scale " + std::to_string(scale) + " is invalid for '" +
                     typeName + "' data type.",
                 15);
}

SqlMessage precisionTooLarge(int precision) {
    return error(2750, "Column or parameter #1: Specified column precision " +
                           std::to_string(precision) +
                           " is greater than the maximum precision of 38.");
}

SqlMessage unknownType(const std::string& name) {
    return error(2715, "Column, parameter, or variable #1: Cannot find data type " + name + ".", 16,
                 6);
}

SqlMessage conversionFailed(const std::string& sourceType, const std::string& text,
                            const std::string& targetType) {
    return error(245, "Conversion failed when converting the " + sourceType + " value " +
                          quoted(text) + " to data type " + targetType + ".");
}

SqlMessage dateConversionFailed() {
    return error(241, "Conversion failed when converting date and/or time from character string.");
}

SqlMessage dateOutOfRange(const std::string& sourceType, const std::string& targetType) {
    return error(242, "The conversion of a " + sourceType + " data type to a " + targetType +
                          " data type resulted in an out-of-range value.");
}

SqlMessage explicitConversion(const std::string& sourceType, const std::string& targetType) {
    return error(529, "Explicit conversion from data type " + sourceType + " to " + targetType +
                          " is not allowed.");
}

SqlMessage guidConversionFailed() {
    return error(8169,
                 "Conversion failed when converting from a character string to uniqueidentifier.",
                 16, 2);
}

SqlMessage sequentialIdOutsideDefault() {
    return error(302, "The newsequentialid() built-in function can only be used in a DEFAULT "
                      "expression for a column of type 'uniqueidentifier' in a CREATE TABLE or "
                      "ALTER TABLE statement. It cannot be combined with other operators to form "
                      "a complex scalar expression.");
}

SqlMessage operandTypeClash(const std::string& sourceType, const std::string& targetType) {
    return error(206, "Operand type clash: " + sourceType + " is incompatible with " + targetType,
                 16, 2);
}

SqlMessage moneySyntax() {
    return error(235, "Cannot convert a char value to money. The char value has incorrect syntax.",
                 16, 0);
}

SqlMessage conversionError(const std::string& sourceType, const std::string& targetType) {
    return error(8114, "Error converting data type " + sourceType + " to " + targetType + ".", 16,
                 5);
}

SqlMessage arithmeticOverflow(const std::string& source, const std::string& targetType) {
    return error(8115,
                 "Arithmetic overflow error converting " + source + " to data type " + targetType +
                     ".",
                 16, 8);
}

SqlMessage divideByZero() {
    return error(8134, "Divide by zero error encountered.");
}

SqlMessage truncated() {
    return error(8152, "String or binary data would be truncated.", 16, 14);
}

SqlMessage nullNotAllowed(const std::string& column, const std::string& table,
                          const std::string& verb) {
    return error(515,
                 "Cannot insert the value NULL into column " + quoted(column) + ", table " +
                     quoted(table) + "; column does not allow nulls. " + verb + " fails.",
                 16, 2);
}

namespace {

std::string keyValueSentence(const std::string& keyValue) {
    return keyValue.empty() ? "" : " The duplicate key value is (" + keyValue + ").";
}

} // namespace

SqlMessage duplicateKey(const std::string& constraintKind, const std::string& table,
                        const std::string& keyValue) {
    const std::string prefix = constraintKind == "PRIMARY KEY" ? "PK__" : "UQ__";
    return error(2627,
                 "Violation of " + constraintKind + " constraint " + quoted(prefix + table) +
                     ". Cannot insert duplicate key in object " + quoted("dbo." + table) + "." +
                     keyValueSentence(keyValue),
                 14);
}

SqlMessage duplicateIndexKey(const std::string& table, const std::string& index,
                             const std::string& keyValue) {
    return error(2601,
                 "Cannot insert duplicate key row in object " + quoted("dbo." + table) +
                     " with unique index " + quoted(index) + "." + keyValueSentence(keyValue),
                 14);
}

SqlMessage explicitIdentityValue(const std::string& table) {
    return error(544, "Cannot insert explicit value for identity column in table " + quoted(table) +
                          " when IDENTITY_INSERT is set to OFF.");
}

SqlMessage indexExists(const std::string& index, const std::string& table) {
    return error(1913, "The operation failed because an index or statistics with name " +
                           quoted(index) + " already exists on table " + quoted("dbo." + table) +
                           ".");
}

SqlMessage duplicatesForUniqueIndex(const std::string& table, const std::string& index,
                                    const std::string& keyValue) {
    return error(1505, "The CREATE UNIQUE INDEX statement terminated because a duplicate key was "
                       "found for the object name " +
                           quoted("dbo." + table) + " and the index name " + quoted(index) + "." +
                           keyValueSentence(keyValue));
}

SqlMessage severalIdentityColumns(const std::string& table) {
    return error(2744, "Multiple identity columns specified for table " + quoted(table) +
                           ". Only one identity column per table is allowed.");
}

SqlMessage identityTypeInvalid(const std::string& column) {
    return error(2749, "Identity column " + quoted(column) +
                           " must be of data type int, bigint, smallint, tinyint, or decimal or "
                           "numeric with a scale of 0, unencrypted, and constrained to be "
                           "nonnullable.");
}

SqlMessage deadlockVictim(int spid) {
    return error(1205,
                 "Transaction (Process ID " + std::to_string(spid) +
                     ") was deadlocked on lock resources with another process and has been "
                     "chosen as the deadlock victim. Rerun the transaction.",
                 13, 51);
}

SqlMessage lockTimeout() {
    return error(1222, "Lock request time out period exceeded.", 16, 56);
}

SqlMessage filegroupFull(const std::string& object, const std::string& database) {
    return error(1105,
                 "Could not allocate space for object " +
                     (object.empty() ? "" : quoted(object) + " ") + "in database " +
                     quoted(database) +
                     " because the 'PRIMARY' filegroup is full. Create disk space by deleting "
                     "unneeded files, dropping objects in the filegroup, adding additional files "
                     "to the filegroup, or setting autogrowth on for existing files in the "
                     "filegroup.",
                 17, 2);
}

SqlMessage licensedSizeExceeded(std::int64_t limitMb) {
    return error(1827, "CREATE DATABASE or ALTER DATABASE failed because the resulting "
                       "cumulative database size would exceed your licensed limit of " +
                           std::to_string(limitMb) + " MB per database.");
}

SqlMessage logicalIoError(const std::string& database, const std::string& detail) {
    return error(824,
                 "SQL Server detected a logical consistency-based I/O error in database " +
                     quoted(database) + ": " + detail + ".",
                 24, 2);
}

SqlMessage osIoError(const std::string& database, const std::string& detail) {
    return error(823,
                 "The operating system returned an error to SQL Server during an I/O operation "
                 "in database " +
                     quoted(database) + ": " + detail + ".",
                 24, 2);
}

SqlMessage statementTerminated() {
    return SqlMessage{3621, 0, 0, "The statement has been terminated.", {}, 1};
}

SqlMessage notSupported(const std::string& what) {
    return error(40000, what + " is not supported by this server.");
}

SqlMessage unknownSetOption(const std::string& option) {
    return error(195, quoted(option) + " is not a recognized SET option.", 15, 1);
}

SqlMessage optionNotSupported(const std::string& option) {
    return error(40517, "Keyword or statement option " + quoted(option) +
                            " is not supported in this version of SQL Server.");
}

SqlMessage userInstanceNotSupported() {
    return error(18493, "The user instance login flag is not supported on this version of SQL "
                        "Server. The connection will be closed.");
}

SqlMessage snapshotNotAllowed(const std::string& database) {
    return error(3952, "Snapshot isolation transaction failed accessing database " +
                           quoted(database) +
                           " because snapshot isolation is not allowed in this database. Use "
                           "ALTER DATABASE to allow snapshot isolation.");
}

SqlMessage uncommittableAtBatchEnd() {
    return error(3998, "Uncommittable transaction is detected at the end of the batch. The "
                       "transaction is rolled back.");
}

SqlMessage objectExists(const std::string& name) {
    return error(2714, "There is already an object named " + quoted(name) + " in the database.", 16,
                 6);
}

SqlMessage duplicateColumn(const std::string& column, const std::string& table) {
    return error(2705,
                 "Column names in each table must be unique. Column name " + quoted(column) +
                     " in table " + quoted(table) + " is specified more than once.",
                 16, 3);
}

SqlMessage columnNotInTable(const std::string& column) {
    return error(1911,
                 "Column name " + quoted(column) + " does not exist in the target table or view.");
}

SqlMessage cannotDrop(DroppedKind kind, const std::string& name) {
    const bool table = kind == DroppedKind::Table;
    return error(3701,
                 std::string("Cannot drop the ") + (table ? "table " : "database ") + quoted(name) +
                     ", because it does not exist or you do not have permission.",
                 11, table ? 5 : 1);
}

SqlMessage uncommittableTransaction() {
    return error(3930, "The current transaction cannot be committed and cannot support operations "
                       "that write to the log file. Roll back the transaction.");
}

SqlMessage commitWithoutBegin() {
    return error(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
}

SqlMessage rollbackWithoutBegin() {
    return error(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
}

SqlMessage savepointOutsideTransaction() {
    return error(628, "Cannot issue SAVE TRANSACTION when there is no active transaction.");
}

SqlMessage noSuchSavepoint(const std::string& name) {
    return error(6401, "Cannot roll back " + name +
                           ". No transaction or savepoint of that name was found.");
}

SqlMessage badWaitforTime(const std::string& text) {
    return error(
        148, "Incorrect time syntax in time string " + quoted(text) + " used with WAITFOR.", 15);
}

SqlMessage killInsideTransaction() {
    return error(6115, "KILL command cannot be used inside user transactions.");
}

SqlMessage killOwnProcess() {
    return error(6104, "Cannot use KILL to kill your own process.");
}

SqlMessage killSystemProcess() {
    return error(6107, "Only user processes can be killed.", 14);
}

SqlMessage notActiveProcess(long long spid) {
    return error(6106, "Process ID " + std::to_string(spid) + " is not an active process ID.", 16,
                 2);
}

SqlMessage databaseChanged(const std::string& database) {
    return info(5701, "Changed database context to " + quoted(database) + ".", 0);
}

SqlMessage languageChanged(const std::string& language) {
    return info(5703, "Changed language setting to " + language + ".", 0);
}

SqlMessage unknownLanguage(const std::string& name) {
    return error(2740, "SET LANGUAGE failed because " + quoted(name) +
                           " is not an official language name or a language alias on this SQL "
                           "Server.");
}

SqlMessage unknownLoginLanguage(const std::string& name) {
    return error(4019, "Language requested in login " + quoted(name) +
                           " is not an official language name on this SQL Server. Login fails.");
}

SqlMessage badDateFormat(const std::string& order) {
    return error(2741, "SET DATEFORMAT date order " + quoted(order) + " is invalid.");
}

SqlMessage dateFirstOutOfRange(long long value) {
    return error(2742, "SET DATEFIRST " + std::to_string(value) + " is out of range.");
}

SqlMessage loginFailed(const std::string& user) {
    return error(18456, "Login failed for user " + quoted(user) + ".", 14);
}

SqlMessage noPermission() {
    return error(15247, "User does not have permission to perform this action.");
}

SqlMessage principalExists(const std::string& name) {
    return error(15025, "The server principal " + quoted(name) + " already exists.");
}

SqlMessage passwordTooSimple() {
    return error(15118, "Password validation failed. The password does not meet the operating "
                        "system policy requirements because it is not complex enough.");
}

SqlMessage untrustedDomain() {
    return error(18452,
                 "Login failed. The login is from an untrusted domain and cannot be used with "
                 "Integrated authentication.",
                 14);
}

SqlMessage cannotOpenLoginDatabase(const std::string& database) {
    return error(
        4060, "Cannot open database \"" + database + "\" requested by the login. The login failed.",
        11);
}

SqlMessage parameterNotSupplied(const std::string& procedure, const std::string& parameter) {
    return error(201,
                 "Procedure or function '" + procedure + "' expects parameter '" + parameter +
                     "', which was not supplied.",
                 16, 4);
}

SqlMessage preparedStatementNotFound(long long handle) {
    return error(8179,
                 "Could not find prepared statement with handle " + std::to_string(handle) + ".",
                 16, 4);
}

namespace {

std::string rpcStreamIncorrect(int number, const std::string& name) {
    return "The incoming tabular data stream (TDS) remote procedure call (RPC) protocol stream "
           "is incorrect. Parameter " +
           std::to_string(number) + " (\"" + name + "\"): ";
}

} // namespace

SqlMessage rpcParameterLength(int number, const std::string& name, int wireType) {
    char type[8];
    std::snprintf(type, sizeof type, "0x%02X", wireType & 0xFF);
    return error(8016, rpcStreamIncorrect(number, name) + "Data type " + type +
                           " has an invalid data length or metadata length.");
}

SqlMessage rpcParameterValue(int number, const std::string& name, const std::string& typeName) {
    return error(8023, rpcStreamIncorrect(number, name) +
                           "The supplied value is not a valid instance of data type " + typeName +
                           ". Check the source data for invalid values. An example of an invalid "
                           "value is data of numeric type with scale greater than precision.");
}

SqlMessage severalPrimaryKeys(const std::string& table) {
    return error(8110,
                 "Cannot add multiple PRIMARY KEY constraints to table " + quoted(table) + ".");
}

SqlMessage nullablePrimaryKeyColumn(const std::string& table) {
    return error(8111, "Cannot define PRIMARY KEY constraint on nullable column in table " +
                           quoted(table) + ".");
}

SqlMessage unionColumnCount() {
    return error(205, "All queries combined using a UNION, INTERSECT or EXCEPT operator must have "
                      "an equal number of expressions in their target lists.");
}

SqlMessage unionOrderByNotInSelectList() {
    return error(104,
                 "ORDER BY items must appear in the select list if the statement contains a "
                 "UNION, INTERSECT or EXCEPT operator.",
                 15);
}

SqlMessage unnamedColumn(int position, const std::string& table) {
    return error(8155, "No column name was specified for column " + std::to_string(position) +
                           " of " + quoted(table) + ".");
}

SqlMessage columnNamedTwiceIn(const std::string& column, const std::string& table) {
    return error(8156, "The column " + quoted(column) + " was specified multiple times for " +
                           quoted(table) + ".");
}

SqlMessage moreColumnsThanListed(const std::string& table) {
    return error(8158, quoted(table) + " has more columns than were specified in the column list.");
}

SqlMessage fewerColumnsThanListed(const std::string& table) {
    return error(8159,
                 quoted(table) + " has fewer columns than were specified in the column list.");
}

SqlMessage rankingWithoutOrder(const std::string& function) {
    return error(
        4112, "The function '" + asciiLower(function) + "' must have an OVER clause with ORDER BY.",
        15);
}

SqlMessage notWindowFunction(const std::string& function) {
    return error(4109,
                 "The function '" + asciiLower(function) +
                     "' is not a valid windowing function, and cannot be used with the "
                     "OVER clause.",
                 15);
}

SqlMessage distinctWithOver() {
    return error(10759, "Use of DISTINCT is not allowed with the OVER clause.", 15);
}

SqlMessage topWithOffset() {
    return error(10741, "A TOP can not be used in the same query or sub-query as a OFFSET.", 15);
}

SqlMessage offsetNegative() {
    return error(10742, "The offset specified in a OFFSET clause may not be negative.");
}

SqlMessage offsetNotInteger() {
    return error(10743, "The number of rows provided for a OFFSET clause must be an integer.", 15);
}

SqlMessage fetchCountNotPositive() {
    return error(10744,
                 "The number of rows provided for a FETCH clause must be greater then zero.");
}

SqlMessage fetchCountNotInteger() {
    return error(1060,
                 "The number of rows provided for a TOP or FETCH clauses row count "
                 "parameter must be an integer.",
                 15);
}

SqlMessage printed(const std::string& text) {
    return info(0, text, 0);
}

SqlMessage userMessage(int number, const std::string& text, int severity, int state) {
    return severity > 10 ? error(number, text, severity, state) : info(number, text, severity);
}

SqlMessage rethrowOutsideCatch() {
    return error(10704,
                 "To rethrow an error, a THROW statement must be used inside a CATCH "
                 "block. Insert the THROW statement inside a CATCH block, or add error "
                 "parameters to the THROW statement.",
                 15);
}

SqlMessage throwNumberOutOfRange(int number) {
    return error(35100, "Error number " + std::to_string(number) +
                            " in the THROW statement is outside the valid range. Specify an error "
                            "number in the valid range of 50000 to 2147483647.");
}

SqlMessage messageNotFound(int number) {
    return error(18054, "Error " + std::to_string(number) +
                            ", severity 16, state 1 was raised, but no message with that error "
                            "number was found in sys.messages. If error is larger than 50000, "
                            "make sure the user-defined message is added using sp_addmessage.");
}

SqlMessage breakOutsideLoop() {
    return error(135, "Cannot use a BREAK statement outside the scope of a WHILE statement.", 15);
}

SqlMessage continueOutsideLoop() {
    return error(136, "Cannot use a CONTINUE statement outside the scope of a WHILE statement.",
                 15);
}

SqlMessage cannotRestoreFileTo(const std::string& logicalName, const std::string& path) {
    return error(3156, "File '" + logicalName + "' cannot be restored to '" + path +
                           "'. Use WITH MOVE to identify a valid location for the file.");
}

SqlMessage restorePlanningProblems() {
    return error(3119, "Problems were identified while planning for the RESTORE statement. "
                       "Previous messages provide details.");
}

SqlMessage constraintNotCreated() {
    return error(1750, "Could not create constraint or index. See previous errors.");
}

SqlMessage qualifierNotCurrentDatabase() {
    return error(15250, "The database name component of the object qualifier must be the name "
                        "of the current database.");
}

SqlMessage procedureNotFound(const std::string& name) {
    return error(2812, "Could not find stored procedure " + quoted(name) + ".", 16, 62);
}

SqlMessage tooFewArguments(const std::string& function) {
    return error(313, "An insufficient number of arguments were supplied for the procedure or "
                      "function " +
                          function + ".");
}

SqlMessage tooManyArguments(const std::string& function) {
    return error(8144, "Procedure or function " + function + " has too many arguments specified.",
                 16, 2);
}

SqlMessage distributedTransactions() {
    return error(8509, "Distributed transactions are not supported by this server.");
}

SqlMessage severeError(int severity) {
    return error(0,
                 "A severe error occurred on the current command.  The results, if any, "
                 "should be discarded.",
                 severity);
}

SqlMessage sessionInKillState() {
    return error(596, "Cannot continue the execution because the session is in the kill state.",
                 21);
}

SqlMessage dbccResultsFor(const std::string& database) {
    return info(2536, "DBCC results for '" + database + "'.");
}

SqlMessage rowsInPages(std::int64_t rows, std::int64_t pages, const std::string& table) {
    return info(2593, "There are " + std::to_string(rows) + " rows in " + std::to_string(pages) +
                          " pages for object \"" + table + "\".");
}

namespace {
// "Object ID 5, index ID 0, partition ID 0, alloc unit ID 0 (type In-row data)"
std::string objectPart(const DamagedPage& where) {
    return "Object ID " + std::to_string(where.objectId) + ", index ID " +
           std::to_string(where.indexId) + ", partition ID 0, alloc unit ID 0 (type In-row data)";
}
} // namespace

SqlMessage pageNotProcessed(const DamagedPage& where) {
    return error(8928, objectPart(where) + ": Page " + pageId(where.fileId, where.page) +
                           " could not be processed. See other errors for details.");
}

SqlMessage tableError(const DamagedPage& where, const std::string& test) {
    return error(8939, "Table error: " + objectPart(where) + ", page " +
                           pageId(where.fileId, where.page) + ". Test (" + test + ") failed.");
}

SqlMessage errorsInTable(int allocation, int consistency, const std::string& table, int objectId) {
    return info(8990, "CHECKDB found " + std::to_string(allocation) + " allocation errors and " +
                          std::to_string(consistency) + " consistency errors in table '" + table +
                          "' (object ID " + std::to_string(objectId) + ").");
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

SqlMessage databaseInaccessible(const std::string& database) {
    return error(945,
                 "Database " + quoted(database) +
                     " cannot be opened due to inaccessible files or insufficient memory or disk "
                     "space.  See the SQL Server errorlog for details.",
                 14, 2);
}

SqlMessage databaseExists(const std::string& database) {
    return error(1801,
                 "Database '" + database + "' already exists. Choose a different database name.",
                 16, 3);
}

SqlMessage databaseInUse(const std::string& database) {
    return error(3702, "Cannot drop database \"" + database + "\" because it is currently in use.",
                 16, 4);
}

SqlMessage systemDatabase(SystemDatabaseRefusal refusal, const std::string& database) {
    if (refusal == SystemDatabaseRefusal::Drop)
        return error(3708, "Cannot drop the database " + quoted(database) +
                               " because it is a system database.");
    return error(3708,
                 "Cannot detach the " + database + " database because it is a system database.", 16,
                 2);
}

SqlMessage fileActivationFailed(const std::string& path) {
    return error(5105,
                 "A file activation error occurred. The physical file name " + quoted(path) +
                     " may be incorrect. Diagnose and correct additional errors, and retry the "
                     "operation.",
                 16, 2);
}

SqlMessage fileExists(const std::string& path) {
    return error(5170, "Cannot create file " + quoted(path) +
                           " because it already exists. Change the file path or the file name, "
                           "and retry the operation.");
}

SqlMessage createFileFailed(const std::string& path, const std::string& osError) {
    return error(5123, "CREATE FILE encountered operating system error while attempting to open "
                       "or create the physical file " +
                           quoted(path) + ": " + osError);
}

SqlMessage osErrorWhileAttempting(const std::string& osError, const std::string& attempt,
                                  const std::string& path) {
    return error(3634, "The operating system returned the error " + quoted(osError) +
                           " while attempting " + quoted(attempt) + " on " + quoted(path) + ".");
}

SqlMessage emptyName() {
    return error(1038,
                 "An object or column name is missing or empty. For SELECT INTO statements, "
                 "verify each column has a name. For other statements, look for empty alias "
                 "names. Aliases defined as \"\" or [] are not allowed. Change the alias to a "
                 "valid name.",
                 15, 4);
}

SqlMessage historyNotRecorded() {
    return error(3009, "Could not insert a backup or restore history/detail record in the msdb "
                       "database. This may indicate a problem with the msdb database. The "
                       "backup/restore operation was still successful.");
}

SqlMessage terminatingAbnormally(Operation operation) {
    return error(3013, std::string(operationName(operation)) + " is terminating abnormally.");
}

SqlMessage compressionNotSupported(const std::string& edition) {
    return error(1844, "BACKUP DATABASE WITH COMPRESSION is not supported on " + edition + ".");
}

SqlMessage unrecognizedOption(const std::string& option, const std::string& kind) {
    return error(155, quoted(option) + " is not a recognized " + kind + " option.", 15);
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

SqlMessage deleteFileFailed(int osError, const std::string& osText) {
    return error(22049, "xp_delete_file() returned error " + std::to_string(osError) + ", '" +
                            osText + "'");
}

SqlMessage percentProcessed(int percent) {
    return info(3211, std::to_string(percent) + " percent processed.");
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

SqlMessage fileClaimedTwice(const std::string& path, const std::string& first,
                            const std::string& second) {
    return error(3176, "File " + quoted(path) + " is claimed by " + quoted(first) + " and " +
                           quoted(second) +
                           ". The WITH MOVE clause can be used to relocate one or more files.");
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
    return error(1802,
                 "CREATE DATABASE failed. Some file names listed could not be created. Check "
                 "related errors.",
                 16, 4);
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

} // namespace standin::msg
