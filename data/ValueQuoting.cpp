#include "ValueQuoting.h"

namespace {

QString doubled(QString text, QChar mark) {
    return text.replace(mark, QString(2, mark));
}

} // namespace

QString quoteIdentifier(const QString& name) {
    return u'[' + doubled(name, u']') + u']';
}

QString quoteStringLiteral(const QString& value) {
    return QStringLiteral("N'") + doubled(value, u'\'') + u'\'';
}

QString quoteConnectionValue(const QString& value) {
    if (!value.contains(u';') && !value.contains(u'\'') && !value.contains(u'"'))
        return value;
    return u'"' + doubled(value, u'"') + u'"';
}
