#include "StatementTimeout.h"

#include <QStringView>
#include <algorithm>
#include <array>

namespace {

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// The statement's next word from `at` on, leading blanks skipped; punctuation ends a word,
// so that "DBCC CHECKDB('x')" gives DBCC and then CHECKDB. Every statement the tool runs
// passes here, so the words are looked at where they stand, never copied.
QStringView nextWord(QStringView statement, qsizetype& at) {
    while (at < statement.size() && statement[at].isSpace())
        ++at;
    const qsizetype start = at;
    while (at < statement.size() && isWordChar(statement[at]))
        ++at;
    return statement.sliced(start, at - start);
}

// In any letter case; the length is compared first, which settles nearly every statement.
bool isKeyword(QStringView word, QLatin1StringView keyword) {
    return word.size() == keyword.size() && word.compare(keyword, Qt::CaseInsensitive) == 0;
}

struct Keywords {
    QLatin1StringView first;
    QLatin1StringView second;
};

} // namespace

bool runsWithoutTimeout(const QString& statement) {
    // These run as long as the database is large. A fixed limit would report a sound
    // database as failed, could never back up a big one, and would cut a RESTORE off
    // half done after the old contents are already gone. The server's own management
    // tools run them without a limit too.
    static constexpr std::array<Keywords, 4> maintenance = {{
        {QLatin1StringView("DBCC"), QLatin1StringView("CHECKDB")},
        {QLatin1StringView("BACKUP"), QLatin1StringView("DATABASE")},
        {QLatin1StringView("RESTORE"), QLatin1StringView("VERIFYONLY")},
        {QLatin1StringView("RESTORE"), QLatin1StringView("DATABASE")},
    }};
    qsizetype at = 0;
    const QStringView first = nextWord(statement, at);
    const QStringView second = nextWord(statement, at);
    return std::any_of(maintenance.begin(), maintenance.end(), [&](const Keywords& keywords) {
        return isKeyword(first, keywords.first) && isKeyword(second, keywords.second);
    });
}

int statementTimeoutSeconds(const QString& statement, int usualSeconds) {
    return runsWithoutTimeout(statement) ? 0 : usualSeconds;
}
