#include "OdbcTestClient.h"

#include <algorithm>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace testsupport {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use UTF-16");

namespace {

SQLWCHAR* wide(std::u16string& text) {
    return reinterpret_cast<SQLWCHAR*>(text.data());
}

bool succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

std::vector<OdbcDiagnostic> diagnosticsOf(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::vector<OdbcDiagnostic> found;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::u16string text(4096, u'\0');
        SQLSMALLINT textLength = 0;
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, wide(text),
                                      static_cast<SQLSMALLINT>(text.size()), &textLength);
        if (!succeeded(rc))
            break;
        text.resize(std::min<size_t>(static_cast<size_t>(textLength), text.size() - 1));
        std::u16string stateText(reinterpret_cast<const char16_t*>(state), 5);
        found.push_back({toUtf8(stateText), static_cast<int>(native), toUtf8(text)});
    }
    return found;
}

void append(std::vector<OdbcDiagnostic>& to, const std::vector<OdbcDiagnostic>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// After a time-out or a lost connection the driver has nothing more to give.
bool endsTheBatch(const std::vector<OdbcDiagnostic>& diagnostics) {
    for (const auto& d : diagnostics)
        if (d.sqlState == "HYT00" || d.sqlState.starts_with("08") || d.sqlState == "HY010")
            return true;
    return false;
}

Cell readCell(SQLHSTMT statement, SQLUSMALLINT column, std::vector<OdbcDiagnostic>& diags) {
    std::u16string value;
    for (;;) {
        char16_t chunk[1024];
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(statement, column, SQL_C_WCHAR, chunk, sizeof chunk, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        if (!succeeded(rc)) {
            append(diags, diagnosticsOf(SQL_HANDLE_STMT, statement));
            throw OdbcError("SQLGetData failed", diags);
        }
        if (indicator == SQL_NULL_DATA)
            return std::nullopt;
        size_t available = sizeof chunk / sizeof(char16_t) - 1;
        size_t got = indicator == SQL_NO_TOTAL
                         ? available
                         : std::min(available, static_cast<size_t>(indicator) / sizeof(char16_t));
        value.append(chunk, got);
        if (rc == SQL_SUCCESS)
            break;
    }
    return toUtf8(value);
}

// Reads the current result of a statement: its rows, or its row count.
// Returns false when reading failed and the batch cannot go on.
bool readResult(SQLHSTMT statement, OdbcBatch& batch) {
    OdbcResult result;
    SQLSMALLINT columnCount = 0;
    SQLNumResultCols(statement, &columnCount);
    for (SQLUSMALLINT c = 1; c <= columnCount; ++c) {
        std::u16string name(256, u'\0');
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeColW(statement, c, wide(name), static_cast<SQLSMALLINT>(name.size()),
                        &nameLength, &type, &size, &digits, &nullable);
        name.resize(std::min<size_t>(static_cast<size_t>(nameLength), name.size() - 1));
        result.columns.push_back(toUtf8(name));
        result.columnTypes.push_back(type);
    }
    bool ok = true;
    if (columnCount > 0) {
        for (;;) {
            SQLRETURN rc = SQLFetch(statement);
            if (rc == SQL_NO_DATA)
                break;
            if (rc == SQL_SUCCESS_WITH_INFO)
                append(batch.diagnostics, diagnosticsOf(SQL_HANDLE_STMT, statement));
            if (!succeeded(rc)) {
                append(batch.diagnostics, diagnosticsOf(SQL_HANDLE_STMT, statement));
                batch.succeeded = false;
                ok = false;
                break;
            }
            std::vector<Cell> row;
            for (SQLUSMALLINT c = 1; c <= columnCount; ++c)
                row.push_back(readCell(statement, c, batch.diagnostics));
            result.rows.push_back(std::move(row));
        }
    }
    SQLLEN count = -1;
    SQLRowCount(statement, &count);
    result.rowCount = static_cast<long>(count);
    batch.results.push_back(std::move(result));
    return ok;
}

} // namespace

OdbcError::OdbcError(const std::string& what, std::vector<OdbcDiagnostic> diagnostics)
    : std::runtime_error([&] {
          std::string text = what;
          for (const auto& d : diagnostics)
              text +=
                  "\n  [" + d.sqlState + "] (" + std::to_string(d.nativeError) + ") " + d.message;
          return text;
      }()),
      diagnostics_(std::move(diagnostics)) {}

int OdbcError::nativeError() const {
    return diagnostics_.empty() ? 0 : diagnostics_.front().nativeError;
}

std::string OdbcError::sqlState() const {
    return diagnostics_.empty() ? std::string() : diagnostics_.front().sqlState;
}

bool OdbcBatch::timedOut() const {
    for (const auto& d : diagnostics)
        if (d.sqlState == "HYT00")
            return true;
    return false;
}

std::vector<int> OdbcBatch::nativeErrors() const {
    std::vector<int> numbers;
    for (const auto& d : diagnostics)
        numbers.push_back(d.nativeError);
    return numbers;
}

OdbcTestClient::OdbcTestClient(const std::string& connectionString) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_);
    SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                  0);
    SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_);
    std::u16string text = toUtf16(connectionString);
    SQLRETURN rc = SQLDriverConnectW(connection_, nullptr, wide(text), SQL_NTS, nullptr, 0, nullptr,
                                     SQL_DRIVER_NOPROMPT);
    if (!succeeded(rc)) {
        auto diagnostics = diagnosticsOf(SQL_HANDLE_DBC, connection_);
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
        SQLFreeHandle(SQL_HANDLE_ENV, environment_);
        throw OdbcError("connect failed", std::move(diagnostics));
    }
}

OdbcTestClient::~OdbcTestClient() {
    SQLDisconnect(connection_);
    SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    SQLFreeHandle(SQL_HANDLE_ENV, environment_);
}

namespace {

// Each counted statement and each row set is its own result: read them all, because the
// server expects the whole response to be read.
OdbcBatch readAllResults(SQLHSTMT statement, SQLRETURN rc) {
    OdbcBatch batch;
    if (rc == SQL_INVALID_HANDLE) {
        batch.succeeded = false;
        batch.diagnostics.push_back({"HY000", 0, "the driver manager refused the call"});
        return batch;
    }
    for (int guard = 0; guard < 100000; ++guard) {
        if (rc == SQL_NO_DATA && guard > 0)
            break;
        if (rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR) {
            auto diagnostics = diagnosticsOf(SQL_HANDLE_STMT, statement);
            append(batch.diagnostics, diagnostics);
            if (rc == SQL_ERROR) {
                batch.succeeded = false;
                if (endsTheBatch(diagnostics))
                    break;
            }
        }
        if (rc != SQL_ERROR && !readResult(statement, batch) && endsTheBatch(batch.diagnostics))
            break;
        rc = SQLMoreResults(statement);
    }
    SQLFreeStmt(statement, SQL_CLOSE);
    return batch;
}

} // namespace

OdbcBatch OdbcTestClient::runOnStatement(const std::function<short(void*)>& call) {
    SQLHSTMT statement = nullptr;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement)))
        throw OdbcError("SQLAllocHandle failed", diagnosticsOf(SQL_HANDLE_DBC, connection_));
    if (queryTimeout_ > 0)
        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(queryTimeout_)), 0);
    OdbcBatch batch = readAllResults(statement, call(statement));
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return batch;
}

OdbcBatch OdbcTestClient::run(const std::string& sql) {
    std::u16string text = toUtf16(sql);
    return runOnStatement(
        [&](void* statement) { return SQLExecDirectW(statement, wide(text), SQL_NTS); });
}

OdbcBatch OdbcTestClient::tables(const std::string& namePattern, const std::string& types) {
    std::u16string name = toUtf16(namePattern), typeList = toUtf16(types);
    return runOnStatement([&](void* statement) {
        return SQLTablesW(statement, nullptr, 0, nullptr, 0, wide(name), SQL_NTS,
                          types.empty() ? nullptr : wide(typeList), types.empty() ? 0 : SQL_NTS);
    });
}

OdbcBatch OdbcTestClient::primaryKeys(const std::string& table) {
    std::u16string name = toUtf16(table);
    return runOnStatement([&](void* statement) {
        return SQLPrimaryKeysW(statement, nullptr, 0, nullptr, 0, wide(name), SQL_NTS);
    });
}

OdbcBatch OdbcTestClient::columns(const std::string& table) {
    std::u16string name = toUtf16(table);
    return runOnStatement([&](void* statement) {
        return SQLColumnsW(statement, nullptr, 0, nullptr, 0, wide(name), SQL_NTS, nullptr, 0);
    });
}

std::vector<OdbcBatch>
OdbcTestClient::runPrepared(const std::string& sql,
                            const std::vector<std::vector<OdbcParameter>>& rows) {
    SQLHSTMT statement = nullptr;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement)))
        throw OdbcError("SQLAllocHandle failed", diagnosticsOf(SQL_HANDLE_DBC, connection_));
    std::u16string text = toUtf16(sql);
    if (!succeeded(SQLPrepareW(statement, wide(text), SQL_NTS))) {
        auto diagnostics = diagnosticsOf(SQL_HANDLE_STMT, statement);
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        throw OdbcError("SQLPrepare failed: " + sql, diagnostics);
    }
    std::vector<OdbcBatch> batches;
    for (const auto& row : rows) {
        // The buffers stay put until SQLExecute has read them.
        std::vector<std::u16string> values(row.size());
        std::vector<SQLLEN> lengths(row.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            const OdbcParameter& parameter = row[i];
            values[i] = parameter.text ? toUtf16(*parameter.text) : std::u16string();
            lengths[i] = parameter.text ? static_cast<SQLLEN>(values[i].size() * sizeof(char16_t))
                                        : SQL_NULL_DATA;
            SQLBindParameter(statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                             SQL_C_WCHAR, static_cast<SQLSMALLINT>(parameter.sqlType),
                             parameter.columnSize, parameter.decimalDigits, wide(values[i]),
                             static_cast<SQLLEN>(values[i].size() * sizeof(char16_t)), &lengths[i]);
        }
        batches.push_back(readAllResults(statement, SQLExecute(statement)));
        SQLFreeStmt(statement, SQL_RESET_PARAMS);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return batches;
}

std::vector<OdbcResult> OdbcTestClient::exec(const std::string& sql) {
    OdbcBatch batch = run(sql);
    if (!batch.succeeded)
        throw OdbcError("batch failed: " + sql, batch.diagnostics);
    return batch.results;
}

std::vector<std::vector<Cell>> OdbcTestClient::query(const std::string& sql) {
    for (auto& result : exec(sql))
        if (!result.columns.empty())
            return result.rows;
    throw OdbcError("no row set from: " + sql, {});
}

std::string OdbcTestClient::scalar(const std::string& sql) {
    auto rows = query(sql);
    if (rows.empty() || rows.front().empty() || !rows.front().front())
        throw OdbcError("no value from: " + sql, {});
    return *rows.front().front();
}

std::string OdbcTestClient::currentCatalog() {
    std::u16string name(512, u'\0');
    SQLINTEGER length = 0;
    SQLRETURN rc =
        SQLGetConnectAttrW(connection_, SQL_ATTR_CURRENT_CATALOG, wide(name),
                           static_cast<SQLINTEGER>(name.size() * sizeof(char16_t)), &length);
    if (!succeeded(rc))
        throw OdbcError("SQLGetConnectAttr failed", diagnosticsOf(SQL_HANDLE_DBC, connection_));
    name.resize(std::min(name.size() - 1, static_cast<size_t>(length) / sizeof(char16_t)));
    return toUtf8(name);
}

void OdbcTestClient::setCurrentCatalog(const std::string& database) {
    std::u16string name = toUtf16(database);
    SQLRETURN rc = SQLSetConnectAttrW(connection_, SQL_ATTR_CURRENT_CATALOG, wide(name),
                                      static_cast<SQLINTEGER>(name.size() * sizeof(char16_t)));
    if (!succeeded(rc))
        throw OdbcError("cannot switch to " + database, diagnosticsOf(SQL_HANDLE_DBC, connection_));
}

void OdbcTestClient::setQueryTimeout(int seconds) {
    queryTimeout_ = seconds;
}

std::u16string toUtf16(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        char32_t code = extra == 0 ? byte : byte & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

std::string toUtf8(const std::u16string& utf16) {
    std::string out;
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t code = utf16[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < utf16.size())
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

} // namespace testsupport
