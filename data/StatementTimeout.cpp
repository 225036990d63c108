#include "StatementTimeout.h"

#include <QStringList>
#include <array>

namespace {

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// The statement's first `count` words, upper-cased; punctuation ends a word, so that
// "DBCC CHECKDB('x')" gives DBCC and CHECKDB.
QStringList leadingWords(const QString& statement, int count) {
    QStringList words;
    qsizetype i = 0;
    while (words.size() < count) {
        while (i < statement.size() && statement[i].isSpace())
            ++i;
        qsizetype start = i;
        while (i < statement.size() && isWordChar(statement[i]))
            ++i;
        if (i == start)
            break;
        words << statement.mid(start, i - start).toUpper();
    }
    return words;
}

} // namespace

bool runsWithoutTimeout(const QString& statement) {
    // These run as long as the database is large. A fixed limit would report a sound
    // database as failed, could never back up a big one, and would cut a RESTORE off
    // half done after the old contents are already gone. The server's own management
    // tools run them without a limit too.
    static const std::array<QStringList, 4> maintenance = {
        QStringList{"DBCC", "CHECKDB"}, QStringList{"BACKUP", "DATABASE"},
        QStringList{"RESTORE", "VERIFYONLY"}, QStringList{"RESTORE", "DATABASE"}};
    QStringList words = leadingWords(statement, 2);
    for (const QStringList& keywords : maintenance)
        if (words == keywords)
            return true;
    return false;
}

int statementTimeoutSeconds(const QString& statement, int usualSeconds) {
    return runsWithoutTimeout(statement) ? 0 : usualSeconds;
}
