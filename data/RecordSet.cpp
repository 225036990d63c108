#include "RecordSet.h"

#include "DatabaseError.h"

RecordSet::RecordSet(QStringList columns, std::vector<Row> rows)
    : columns_(std::move(columns)), rows_(std::move(rows)) {
    First();
}

void RecordSet::First() {
    current_ = 0;
    eof_ = rows_.empty();
}

void RecordSet::Next() {
    if (current_ + 1 < rows_.size())
        ++current_;
    else
        eof_ = true;
}

TField RecordSet::FieldByName(const QString& name) const {
    for (int column = 0; column < columns_.size(); ++column)
        if (columns_[column].compare(name, Qt::CaseInsensitive) == 0)
            return fieldAt(column);
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

TField RecordSet::Fields(int index) const {
    if (index < 0 || index >= columns_.size())
        throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return fieldAt(index);
}

TField RecordSet::fieldAt(int column) const {
    if (rows_.empty())
        return TField(std::nullopt);
    return TField(rows_[current_][std::size_t(column)]);
}
