#include "tds/TdsResultSink.h"

#include "common/LittleEndian.h"

#include <array>

namespace standin::tds {

// Clients before 7.2 know no transaction descriptors: they hear nothing of transactions.
void writeTransactionChange(ResponseWriter& writer, const TokenEncoder& encoder,
                            ClientTransaction& transaction, TransactionChange change) {
    if (!hasWideFields(encoder.version()))
        return;
    const bool began = change == TransactionChange::Began;
    if (began)
        transaction.descriptor = ++transaction.lastIssued;
    std::array<std::uint8_t, 8> descriptor{};
    storeLe(descriptor.data(), transaction.descriptor);
    auto out = writer.tokens();
    if (began)
        encoder.envChangeBytes(out, EnvChange::BeginTransaction, descriptor, {});
    else
        encoder.envChangeBytes(out,
                               change == TransactionChange::Committed
                                   ? EnvChange::CommitTransaction
                                   : EnvChange::RollbackTransaction,
                               {}, descriptor);
    writer.tokenWritten();
    if (!began)
        transaction.descriptor = 0;
}

void TdsResultSink::flushPending() {
    if (!pending_)
        return;
    Done done = *pending_;
    pending_.reset();
    done.status |= done_status::more;
    emit(done);
}

void TdsResultSink::emit(Done done) {
    auto out = writer_.tokens();
    encoder_.done(out, done);
    writer_.tokenWritten();
}

void TdsResultSink::columns(const std::vector<ColumnInfo>& columns) {
    flushPending();
    columns_ = columns;
    auto out = writer_.tokens();
    encoder_.columnMetadata(out, columns_);
    writer_.tokenWritten();
}

void TdsResultSink::row(const Row& row) {
    std::size_t mark = writer_.mark();
    try {
        auto out = writer_.tokens();
        encoder_.row(out, columns_, row);
    } catch (...) {
        writer_.rewind(mark); // a value that cannot be encoded must not leave half a row
        throw;
    }
    writer_.tokenWritten();
}

void TdsResultSink::message(const SqlMessage& message) {
    flushPending();
    auto out = writer_.tokens();
    encoder_.message(out, message);
    writer_.tokenWritten();
    if (message.isError()) {
        errorSinceDone_ = true;
        anyError_ = true;
    }
}

void TdsResultSink::returnStatus(int status) {
    flushPending();
    auto out = writer_.tokens();
    encoder_.returnStatus(out, status);
    writer_.tokenWritten();
    afterReturnStatus_ = true;
}

void TdsResultSink::statementDone(const StatementOutcome& outcome) {
    flushPending();
    Done done;
    bool inProcedure = outcome.inProcedure || mode_ == Mode::ExecuteSql;
    if (inProcedure)
        done.token =
            afterReturnStatus_ && outcome.inProcedure ? DoneToken::DoneProc : DoneToken::DoneInProc;
    afterReturnStatus_ = false;
    if (outcome.rowCount) {
        done.status |= done_status::countValid;
        done.rowCount = *outcome.rowCount;
    }
    if (outcome.error || errorSinceDone_)
        done.status |= done_status::error;
    errorSinceDone_ = false;
    done.command = static_cast<std::uint16_t>(outcome.command);
    pending_ = done;
}

void TdsResultSink::databaseChanged(const std::string& newDatabase,
                                    const std::string& oldDatabase) {
    flushPending();
    auto out = writer_.tokens();
    encoder_.envChange(out, EnvChange::Database, newDatabase, oldDatabase);
    writer_.tokenWritten();
}

void TdsResultSink::languageChanged(const std::string& newLanguage,
                                    const std::string& oldLanguage) {
    flushPending();
    auto out = writer_.tokens();
    encoder_.envChange(out, EnvChange::Language, newLanguage, oldLanguage);
    writer_.tokenWritten();
}

void TdsResultSink::transactionChanged(TransactionChange change) {
    flushPending();
    writeTransactionChange(writer_, encoder_, transaction_, change);
}

void TdsResultSink::finish() {
    if (mode_ == Mode::ExecuteSql) {
        flushPending();
        returnStatus(anyError_ ? 1 : 0);
        for (const ReturnValue& value : returnValues_) {
            auto out = writer_.tokens();
            encoder_.returnValue(out, value);
            writer_.tokenWritten();
        }
        emit(Done{DoneToken::DoneProc, anyError_ ? done_status::error : std::uint16_t{0}, 0, 0});
        return;
    }
    endWithLastDone();
}

void TdsResultSink::finishCancelled() {
    endWithLastDone();
}

void TdsResultSink::committed() {
    kept_ = writer_.written();
    keptPending_ = pending_;
}

void TdsResultSink::finishKilled(const std::vector<SqlMessage>& messages) {
    if (writer_.discardAfter(kept_))
        pending_ = keptPending_;
    else
        pending_.reset(); // part of what came after has gone out: the failure follows it
    errorSinceDone_ = false;
    for (const SqlMessage& killMessage : messages)
        message(killMessage);
    emit(Done{DoneToken::Done, done_status::error, 0, 0});
}

void TdsResultSink::endWithLastDone() {
    if (pending_) {
        emit(*pending_);
        pending_.reset();
        return;
    }
    emit(Done{DoneToken::Done, errorSinceDone_ ? done_status::error : std::uint16_t{0}, 0, 0});
}

} // namespace standin::tds
