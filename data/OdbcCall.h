#pragma once

#include <QString>
#include <sql.h>
#include <sqlext.h>

// Every ODBC call of the layer goes through checkOdbc: SQL_ERROR and SQL_INVALID_HANDLE
// become an EDatabaseError carrying the diagnostic of the server or the driver.
// Returns the call's result otherwise (success, success with info, no data).
SQLRETURN checkOdbc(SQLRETURN result, SQLSMALLINT handleType, SQLHANDLE handle);

// The error for the diagnostics that a failed call left on its handle.
class EDatabaseError;
EDatabaseError diagnosticsError(SQLSMALLINT handleType, SQLHANDLE handle);

// The driver-stack prefixes ("[unixODBC][FreeTDS][SQL Server]") removed from a message.
QString withoutDriverPrefixes(const QString& message);

// Wide text to and from the driver: SQLWCHAR is UTF-16 with unixODBC.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
inline SQLWCHAR* odbcText(const QString& text) {
    return const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(text.utf16()));
}
inline QString fromOdbcText(const SQLWCHAR* text, qsizetype length) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}
