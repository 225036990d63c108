#include "OdbcHandle.h"

#include "DatabaseError.h"
#include "OdbcCall.h"

OdbcHandle::OdbcHandle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
    SQLSMALLINT parentType = type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
    SQLRETURN rc = SQLAllocHandle(type, parent, &handle_);
    if (rc == SQL_ERROR && parent == SQL_NULL_HANDLE)
        throw EDatabaseError(QStringLiteral("The ODBC driver manager cannot be initialised."));
    checkOdbc(rc, parentType, parent);
}

void OdbcHandle::reset() {
    if (handle_ != nullptr)
        SQLFreeHandle(type_, std::exchange(handle_, nullptr));
}
