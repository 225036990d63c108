#pragma once

#include <QStringList>

// The statement text of a query, set line by line.
class TStrings {
public:
    void Clear() { lines_.clear(); }
    void Add(const QString& line) { lines_.append(line); }
    QString Text() const { return lines_.join(u'\n'); }

private:
    QStringList lines_;
};
