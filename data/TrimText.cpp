#include "TrimText.h"

namespace {

bool isBlankOrControl(QChar c) {
    return c.unicode() <= u' ';
}

} // namespace

QString trimBlanksAndControls(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlankOrControl(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin);
}
