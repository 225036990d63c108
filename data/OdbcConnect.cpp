#include "OdbcConnect.h"

#include "OdbcCall.h"

namespace {

void setConnectAttribute(SQLHDBC dbc, SQLINTEGER attribute, SQLULEN value) {
    checkOdbc(
        SQLSetConnectAttrW(dbc, attribute, reinterpret_cast<SQLPOINTER>(value), SQL_IS_UINTEGER),
        SQL_HANDLE_DBC, dbc);
}

} // namespace

OdbcHandle newOdbcEnvironment() {
    OdbcHandle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    checkOdbc(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, env.get());
    return env;
}

OdbcHandle newOdbcConnection(const OdbcHandle& environment, int timeoutSeconds) {
    OdbcHandle dbc(SQL_HANDLE_DBC, environment.get());
    setConnectAttribute(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT, SQLULEN(timeoutSeconds));
    // FreeTDS takes its connect time-out from this attribute, not the login one.
    setConnectAttribute(dbc.get(), SQL_ATTR_CONNECTION_TIMEOUT, SQLULEN(timeoutSeconds));
    return dbc;
}

void connectOdbc(const OdbcHandle& connection, const QString& odbcConnectionText) {
    checkOdbc(SQLDriverConnectW(connection.get(), nullptr, odbcText(odbcConnectionText), SQL_NTS,
                                nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, connection.get());
}
