#pragma once

#include "engine/interface/ResultSink.h"
#include "tds/ResponseWriter.h"
#include "tds/Tokens.h"

#include <optional>

namespace standin::tds {

// The transaction the client was last told of by ENVCHANGE; kept by the connection across
// its requests, since a transaction outlives the request that began it.
struct ClientTransaction {
    std::uint64_t descriptor = 0; // of the open transaction, 0 when none is open
    std::uint64_t lastIssued = 0;
};

// Writes the ENVCHANGE that tells the client of the change, and follows it in the record.
void writeTransactionChange(ResponseWriter& writer, const TokenEncoder& encoder,
                            ClientTransaction& transaction, TransactionChange change);

// Encodes what a batch produces as TDS tokens into the open response. Each DONE is held
// back until the next token shows whether more follows, so that only the last DONE of the
// message lacks the "more" bit. Every ERROR sets the error bit of the DONE after it.
class TdsResultSink : public ResultSink {
public:
    enum class Mode {
        Batch,      // SQL batch: statement DONEs, a DONE at the end
        ExecuteSql, // sp_executesql and the like: DONEINPROCs, then RETURNSTATUS, the output
                    // parameters' RETURNVALUEs and DONEPROC
    };

    // What the open response holds already stands, like all that committed() marks later.
    TdsResultSink(ResponseWriter& writer, const TokenEncoder& encoder, Mode mode,
                  ClientTransaction& transaction)
        : writer_(writer), encoder_(encoder), mode_(mode), transaction_(transaction),
          kept_(writer.written()) {}

    void columns(const std::vector<ColumnInfo>& columns) override;
    void row(const Row& row) override;
    void message(const SqlMessage& message) override;
    void returnStatus(int status) override;
    void statementDone(const StatementOutcome& outcome) override;
    void databaseChanged(const std::string& newDatabase, const std::string& oldDatabase) override;
    void languageChanged(const std::string& newLanguage, const std::string& oldLanguage) override;
    void transactionChanged(TransactionChange change) override;
    void flush() override { writer_.flush(); }
    void committed() override;

    // Sent by finish() after the return status (ExecuteSql mode only).
    void addReturnValue(ReturnValue value) { returnValues_.push_back(std::move(value)); }
    // Ends the response with the tokens its mode closes with. Does not end the message.
    void finish();
    // The statement was cancelled: ends the response with a plain final DONE.
    void finishCancelled();
    // The session was killed before its work was committed: takes back what the response
    // holds after the last commit, where it has not gone out yet, and ends it with the
    // messages and a failed DONE.
    void finishKilled(const std::vector<SqlMessage>& messages);
    bool anyError() const { return anyError_; }

private:
    void flushPending();
    void endWithLastDone();
    void emit(Done done);

    ResponseWriter& writer_;
    const TokenEncoder& encoder_;
    Mode mode_;
    ClientTransaction& transaction_;
    std::vector<ColumnInfo> columns_;
    std::optional<Done> pending_;
    // Where the response stood at the last commit, and the DONE then held back.
    std::size_t kept_;
    std::optional<Done> keptPending_;
    bool errorSinceDone_ = false;
    bool anyError_ = false;
    bool afterReturnStatus_ = false;
    std::vector<ReturnValue> returnValues_;
};

} // namespace standin::tds
