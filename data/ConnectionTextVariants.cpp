#include "ConnectionTextVariants.h"

#include "ValueQuoting.h"

#include <QStringList>

namespace {

QString pair(const QString& keyword, const QString& value) {
    return keyword + u'=' + value;
}

} // namespace

QString windowsConnectionText(const QString& server) {
    const QStringList pairs = {
        pair("Provider", "SQLOLEDB.1"),         pair("Integrated Security", "SSPI"),
        pair("Persist Security Info", "False"), pair("User ID", "sa"),
        pair("Initial Catalog", "master"),      pair("Data Source", quoteConnectionValue(server))};
    return pairs.join(u';');
}

QString sqlServerConnectionText(const QString& server, const QString& user,
                                const QString& password) {
    const QStringList pairs = {
        pair("Provider", "SQLOLEDB.1"),         pair("Password", quoteConnectionValue(password)),
        pair("Persist Security Info", "False"), pair("User ID", quoteConnectionValue(user)),
        pair("Initial Catalog", "master"),      pair("Data Source", quoteConnectionValue(server))};
    return pairs.join(u';');
}
