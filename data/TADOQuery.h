#pragma once

#include "RecordSet.h"
#include "TStrings.h"

#include <optional>

class TADOConnection;

// Runs every statement but the backup and its verification, and holds at most one open
// result: the one from the last Open, until Close, the next Open or ExecSQL, or the end
// of the connection. Reading while no result is open is a failure.
class TADOQuery {
public:
    explicit TADOQuery(TADOConnection& connection);
    ~TADOQuery();
    TADOQuery(const TADOQuery&) = delete;
    TADOQuery& operator=(const TADOQuery&) = delete;

    TStrings SQL;

    void Close() { result_.reset(); }
    // Sends the statement and opens its result, every row fetched; the first row is
    // current. A statement that returns no rows at all is a failure.
    void Open();
    // Sends the statement; no rows are read.
    void ExecSQL();

    int RecordCount() const { return open().RecordCount(); }
    void First() { open().First(); }
    void Next() { open().Next(); }
    bool Eof() const { return open().Eof(); }
    TField FieldByName(const QString& name) const { return open().FieldByName(name); }
    TField Fields(int index) const { return open().Fields(index); }

private:
    const RecordSet& open() const;
    RecordSet& open();

    TADOConnection& connection_;
    std::optional<RecordSet> result_;
};
