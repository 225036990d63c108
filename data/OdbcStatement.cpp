#include "OdbcStatement.h"

#include "DatabaseError.h"
#include "OdbcCall.h"

#include <array>

namespace {

QStringList columnNames(SQLHSTMT stmt, SQLSMALLINT count) {
    QStringList names;
    for (SQLUSMALLINT column = 1; column <= count; ++column) {
        std::array<SQLWCHAR, 256> name{};
        SQLSMALLINT length = 0;
        checkOdbc(SQLColAttributeW(stmt, column, SQL_DESC_LABEL, name.data(),
                                   SQLSMALLINT(name.size() * sizeof(SQLWCHAR)), &length, nullptr),
                  SQL_HANDLE_STMT, stmt);
        names << fromOdbcText(name.data(), std::min<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)),
                                                               name.size() - 1));
    }
    return names;
}

// One value as text, in pieces when it is longer than the buffer; NULL gives nothing.
std::optional<QString> readValue(SQLHSTMT stmt, SQLUSMALLINT column) {
    std::array<SQLWCHAR, 1024> buffer;             // filled by the driver, as far as it reports
    const qsizetype roomChars = buffer.size() - 1; // one for the terminating zero
    QString value;
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc = checkOdbc(SQLGetData(stmt, column, SQL_C_WCHAR, buffer.data(),
                                            SQLLEN(buffer.size() * sizeof(SQLWCHAR)), &indicator),
                                 SQL_HANDLE_STMT, stmt);
        if (rc == SQL_NO_DATA)
            return value;
        if (indicator == SQL_NULL_DATA)
            return std::nullopt;
        qsizetype chars =
            indicator == SQL_NO_TOTAL
                ? roomChars
                : std::min<qsizetype>(indicator / qsizetype(sizeof(SQLWCHAR)), roomChars);
        value += fromOdbcText(buffer.data(), chars);
        if (rc == SQL_SUCCESS)
            return value;
    }
}

// The rows of the current result, or nothing when it has no columns.
std::optional<RecordSet> readRows(SQLHSTMT stmt) {
    SQLSMALLINT columns = 0;
    checkOdbc(SQLNumResultCols(stmt, &columns), SQL_HANDLE_STMT, stmt);
    if (columns == 0)
        return std::nullopt;
    QStringList names = columnNames(stmt, columns);
    std::vector<Row> rows;
    while (checkOdbc(SQLFetch(stmt), SQL_HANDLE_STMT, stmt) != SQL_NO_DATA) {
        Row row;
        row.reserve(std::size_t(columns));
        for (SQLUSMALLINT column = 1; column <= columns; ++column)
            row.push_back(readValue(stmt, column));
        rows.push_back(std::move(row));
    }
    return RecordSet(std::move(names), std::move(rows));
}

// After a lost connection, a time-out or a cancel (the driver has already cancelled the
// rest) or a call out of sequence, the driver has no further results to give.
bool endsTheStatement(const EDatabaseError& error) {
    return error.sqlState().startsWith(u"08") || error.sqlState() == u"HYT00" ||
           error.sqlState() == u"HY008" || error.sqlState() == u"HY010";
}

} // namespace

void setStatementTimeout(SQLHSTMT stmt, int seconds) {
    checkOdbc(SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT,
                              reinterpret_cast<SQLPOINTER>(SQLULEN(seconds)), SQL_IS_UINTEGER),
              SQL_HANDLE_STMT, stmt);
}

std::optional<RecordSet> runStatement(SQLHSTMT stmt, const QString& text, bool keepRows) {
    std::optional<EDatabaseError> firstError;
    std::optional<RecordSet> rows;
    // Every result is read to the end, errors or not: a client that stops reading makes
    // SQL Server abort a BACKUP or RESTORE still sending its progress, and an error may
    // arrive in any later result (a BACKUP's 3201 and 3013 come after its 4035 lines).
    SQLRETURN rc = SQLExecDirectW(stmt, odbcText(text), SQL_NTS);
    for (;;) {
        try {
            if (checkOdbc(rc, SQL_HANDLE_STMT, stmt) != SQL_NO_DATA && keepRows && !rows)
                rows = readRows(stmt);
        } catch (const EDatabaseError& error) {
            if (!firstError)
                firstError = error;
            if (endsTheStatement(error) || rc == SQL_INVALID_HANDLE) {
                // Leaves the handle ready for the next statement.
                SQLFreeStmt(stmt, SQL_CLOSE);
                break;
            }
        }
        rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA)
            break;
    }
    if (firstError)
        throw *firstError;
    return rows;
}
