#include "TADOQuery.h"

#include "DatabaseError.h"
#include "TADOConnection.h"

TADOQuery::TADOQuery(TADOConnection& connection) : connection_(connection) {
    connection_.attach(this);
}

TADOQuery::~TADOQuery() {
    connection_.detach(this);
}

void TADOQuery::Open() {
    Close();
    std::optional<RecordSet> rows = connection_.run(SQL.Text(), true);
    if (!rows)
        throw EDatabaseError(QStringLiteral("The statement does not return a result set."));
    result_ = std::move(rows);
}

void TADOQuery::ExecSQL() {
    Close();
    connection_.run(SQL.Text(), false);
}

const RecordSet& TADOQuery::open() const {
    if (!result_)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset."));
    return *result_;
}

RecordSet& TADOQuery::open() {
    return const_cast<RecordSet&>(std::as_const(*this).open());
}
