#pragma once

#include "common/SqlMessage.h"
#include "common/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// SQL Server's "current command" codes, carried in DONE tokens.
enum class CurrentCommand : std::uint16_t {
    None = 0x00,
    Select = 0xC1,
    Insert = 0xC3,
    Delete = 0xC4,
    Update = 0xC5,
    Execute = 0xE0,
};

// A user transaction opened or ended: the client tracks it by these events.
enum class TransactionChange { Began, Committed, RolledBack };

struct StatementOutcome {
    std::optional<std::uint64_t> rowCount; // set: DONE carries a valid count
    bool error = false;                    // an ERROR was sent for this statement
    CurrentCommand command = CurrentCommand::None;
    bool inProcedure = false; // statement ran inside EXEC: DONEINPROC / DONEPROC
};

// What a batch produces, in order. The protocol layer encodes each call as TDS tokens;
// tests and tools may collect them instead.
class ResultSink {
public:
    virtual ~ResultSink() = default;
    virtual void columns(const std::vector<ColumnInfo>& columns) = 0;
    virtual void row(const Row& row) = 0;
    virtual void message(const SqlMessage& message) = 0;
    virtual void returnStatus(int status) = 0; // EXEC of a procedure
    virtual void statementDone(const StatementOutcome& outcome) = 0;
    virtual void databaseChanged(const std::string& newDatabase,
                                 const std::string& oldDatabase) = 0;
    // SET LANGUAGE: the client learns the session's language by it.
    virtual void languageChanged(const std::string& newLanguage,
                                 const std::string& oldLanguage) = 0;
    virtual void transactionChanged(TransactionChange change) = 0;
    // Sends what is held so far to the client (progress of long statements); a sink that
    // keeps everything has nothing to do.
    virtual void flush() {}
    // Everything reported so far stands: its work is committed, so a kill that comes later
    // must not take back what the client is told of it.
    virtual void committed() {}
};

} // namespace standin
