#pragma once

#include <QMap>
#include <QString>

// The connection text the connection dialog composes, e.g.
//   Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;
//   User ID=sa;Initial Catalog=master;Data Source=127.0.0.1
// and its translation into a connection string for the FreeTDS ODBC driver.

// The keyword=value pairs, keywords lower-cased and trimmed. A value may be enclosed in
// double (or single) quotes, the quote doubled inside, and then holds ";" and quotes.
// A later pair overrides an earlier one. Throws EDatabaseError on a malformed text.
QMap<QString, QString> parseConnectionText(const QString& text);

// The FreeTDS connection string for a connection text. Throws EDatabaseError for a
// malformed text, a provider other than SQLOLEDB.1 or an unusable Data Source.
QString odbcConnectionString(const QString& connectionText);
