#pragma once

#include <QString>
#include <stdexcept>

// The one exception of the data-access layer. Its text is what the user reads in the
// default error box: the server's or the driver's own message, or the layer's text for
// a misuse such as reading a closed result.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& message, int nativeError = 0,
                            const QString& sqlState = {});

    const QString& message() const { return message_; }
    // SQL Server's error number (e.g. 911), 0 for the layer's own failures.
    int nativeError() const { return nativeError_; }
    // The ODBC SQLSTATE (e.g. "HYT00" for a time-out), empty for the layer's own failures.
    const QString& sqlState() const { return sqlState_; }

private:
    QString message_;
    int nativeError_;
    QString sqlState_;
};
