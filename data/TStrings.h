#pragma once

#include <QStringList>

// The statement text of a query, set line by line.
class TStrings {
public:
    void Clear() { lines_.clear(); }
    void Add(const QString& line) { lines_.append(line); }
    // One line, as nearly every statement is, is handed on as it is: no copy per statement.
    QString Text() const { return lines_.size() == 1 ? lines_.front() : lines_.join(u'\n'); }

private:
    QStringList lines_;
};
