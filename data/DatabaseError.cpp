#include "DatabaseError.h"

EDatabaseError::EDatabaseError(const QString& message, int nativeError, const QString& sqlState)
    : std::runtime_error(message.toStdString()), message_(message), nativeError_(nativeError),
      sqlState_(sqlState) {}
