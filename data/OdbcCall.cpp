#include "OdbcCall.h"

#include "DatabaseError.h"

#include <QRegularExpression>
#include <array>

namespace {

struct Diagnostic {
    QString sqlState;
    SQLINTEGER nativeError = 0;
    QString message;
};

bool readDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, Diagnostic& out) {
    std::array<SQLWCHAR, 6> state{};
    std::array<SQLWCHAR, 4096> text{};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state.data(), &out.nativeError,
                                  text.data(), SQLSMALLINT(text.size()), &length);
    if (!SQL_SUCCEEDED(rc))
        return false;
    out.sqlState = fromOdbcText(state.data(), 5);
    out.message = fromOdbcText(text.data(), std::min<qsizetype>(length, text.size() - 1));
    return true;
}

// Class 01 states are warnings and the server's informational messages (e.g. the
// 4035 progress lines before a BACKUP's error): they never describe the failure.
bool isWarning(const Diagnostic& d) {
    return d.sqlState.startsWith(u"01");
}

} // namespace

QString withoutDriverPrefixes(const QString& message) {
    // The driver manager, the driver and the server each prefix a bracketed name. The
    // user should read the server's own text, as the original provider showed it.
    static const QRegularExpression prefixes(QStringLiteral(R"(^(\[[^\]]*\])+)"));
    return QString(message).remove(prefixes).trimmed();
}

EDatabaseError diagnosticsError(SQLSMALLINT handleType, SQLHANDLE handle) {
    Diagnostic chosen;
    bool found = false;
    Diagnostic d;
    for (SQLSMALLINT record = 1; readDiagnostic(handleType, handle, record, d); ++record) {
        if (!found || (isWarning(chosen) && !isWarning(d))) {
            chosen = d;
            found = true;
        }
        if (!isWarning(chosen))
            break;
    }
    if (!found)
        return EDatabaseError(
            QStringLiteral("The ODBC driver reported a failure without a message."));
    return EDatabaseError(withoutDriverPrefixes(chosen.message), chosen.nativeError,
                          chosen.sqlState);
}

SQLRETURN checkOdbc(SQLRETURN result, SQLSMALLINT handleType, SQLHANDLE handle) {
    if (result == SQL_INVALID_HANDLE)
        throw EDatabaseError(QStringLiteral("Invalid ODBC handle."));
    if (result == SQL_ERROR)
        throw diagnosticsError(handleType, handle);
    return result;
}
