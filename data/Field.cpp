#include "Field.h"

#include "DatabaseError.h"

namespace {

[[noreturn]] void nullConversion(const char* type) {
    throw EDatabaseError(
        QStringLiteral("Could not convert variant of type (Null) into type (%1)").arg(type));
}

} // namespace

QString FieldVariant::toQString() const {
    if (!value_)
        nullConversion("String");
    return *value_;
}

int FieldVariant::toInt() const {
    if (!value_)
        nullConversion("Integer");
    bool ok = false;
    int number = value_->trimmed().toInt(&ok);
    if (!ok)
        throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value").arg(*value_));
    return number;
}
