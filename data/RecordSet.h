#pragma once

#include "Field.h"

#include <QStringList>
#include <optional>
#include <vector>

using Row = std::vector<std::optional<QString>>;

// A result read whole on opening (a client-side cursor): the row count is exact at once.
// The current row starts at the first; moving past the last sets the end flag and keeps
// the last row current.
class RecordSet {
public:
    RecordSet(QStringList columns, std::vector<Row> rows);

    int RecordCount() const { return int(rows_.size()); }
    void First();
    void Next();
    bool Eof() const { return eof_; }
    // Throws EDatabaseError when the result has no such column (names compare
    // without regard to letter case).
    TField FieldByName(const QString& name) const;
    // Throws EDatabaseError for a position outside the columns.
    TField Fields(int index) const;

private:
    TField fieldAt(int column) const;

    QStringList columns_;
    std::vector<Row> rows_;
    std::size_t current_ = 0;
    bool eof_ = false;
};
