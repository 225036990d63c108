#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// One diagnostic record as the driver reports it.
struct OdbcDiagnostic {
    std::string sqlState;
    int nativeError = 0;
    std::string message; // UTF-8
};

// A failed ODBC call, with every diagnostic the driver had for it.
class OdbcError : public std::runtime_error {
public:
    OdbcError(const std::string& what, std::vector<OdbcDiagnostic> diagnostics);
    const std::vector<OdbcDiagnostic>& diagnostics() const { return diagnostics_; }
    // The first diagnostic's native error number, 0 when there is none.
    int nativeError() const;
    std::string sqlState() const;

private:
    std::vector<OdbcDiagnostic> diagnostics_;
};

using Cell = std::optional<std::string>; // UTF-8 text; nullopt for NULL

// One result of a batch: a row set (columns not empty) or a row count.
struct OdbcResult {
    std::vector<std::string> columns;
    std::vector<int> columnTypes; // the SQL data type SQLDescribeCol reports for each column
    std::vector<std::vector<Cell>> rows;
    long rowCount = -1; // SQLRowCount
};

// Everything one batch produced, read to the very end with SQLMoreResults.
struct OdbcBatch {
    bool succeeded = true; // no call returned SQL_ERROR
    std::vector<OdbcResult> results;
    std::vector<OdbcDiagnostic> diagnostics; // errors and informational messages, in order
    bool timedOut() const;
    // Native error numbers of the diagnostics, in order.
    std::vector<int> nativeErrors() const;
};

// A value for a ? marker: text that the driver converts to the SQL type (SQL_INTEGER,
// SQL_DECIMAL, SQL_WVARCHAR, ...) before it sends it; nullopt sends NULL.
struct OdbcParameter {
    int sqlType = 0;
    Cell text;
    unsigned long columnSize = 0;
    short decimalDigits = 0;
};

// A small ODBC client over unixODBC and the FreeTDS driver, using the wide-character API so
// that text travels as UTF-16 as it does from the tool.
class OdbcTestClient {
public:
    // Connects; throws OdbcError with the driver's diagnostics when that fails.
    explicit OdbcTestClient(const std::string& connectionString);
    ~OdbcTestClient();
    OdbcTestClient(const OdbcTestClient&) = delete;
    OdbcTestClient& operator=(const OdbcTestClient&) = delete;

    // Runs one batch and reads every result; never throws for server errors.
    OdbcBatch run(const std::string& sql);
    // Prepares the statement once (SQLPrepare) and runs it for each row of parameters
    // (SQLBindParameter, SQLExecute), reading every result: one batch per row.
    std::vector<OdbcBatch> runPrepared(const std::string& sql,
                                       const std::vector<std::vector<OdbcParameter>>& rows);
    // The driver's catalog calls: SQLTables for tables whose names match the pattern, of the
    // types listed ("'TABLE','VIEW'"; empty: all), and SQLColumns for a table's columns.
    OdbcBatch tables(const std::string& namePattern, const std::string& types);
    OdbcBatch columns(const std::string& table);
    // SQLPrimaryKeys of a table.
    OdbcBatch primaryKeys(const std::string& table);
    // Runs one batch; throws OdbcError when any part of it failed.
    std::vector<OdbcResult> exec(const std::string& sql);
    // The rows of the first row set of the batch, which must succeed.
    std::vector<std::vector<Cell>> query(const std::string& sql);
    // The first column of the first row, which must be there and not NULL.
    std::string scalar(const std::string& sql);

    // The driver's current database (SQL_ATTR_CURRENT_CATALOG).
    std::string currentCatalog();
    // Switches database the way the driver does it (SQL_ATTR_CURRENT_CATALOG).
    void setCurrentCatalog(const std::string& database);
    // SQL_ATTR_QUERY_TIMEOUT for the next statements, in seconds (0: none).
    void setQueryTimeout(int seconds);

private:
    // Runs the call on a new statement handle and reads every result it produced.
    OdbcBatch runOnStatement(const std::function<short(void*)>& call);

    void* environment_ = nullptr;
    void* connection_ = nullptr;
    int queryTimeout_ = 0;
};

// UTF-8 <-> UTF-16 conversion as the wide-character ODBC calls need it.
std::u16string toUtf16(const std::string& utf8);
std::string toUtf8(const std::u16string& utf16);

} // namespace testsupport
