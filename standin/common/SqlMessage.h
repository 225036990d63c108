#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace standin {

// A message as SQL Server sends it: INFO when severity <= 10, ERROR above. Text is UTF-8.
struct SqlMessage {
    int number = 0;
    int severity = 0;
    int state = 1;
    std::string text;
    std::string procedure;
    int line = 1;

    bool isError() const { return severity > 10; }
};

// The one way a statement fails inside the stand-in: the messages it ends with, the error
// that ends it last (a failed BACKUP ends with its reason, then 3013). The executor reports
// them in one place; the protocol layer turns each into a token.
class SqlError : public std::runtime_error {
public:
    explicit SqlError(SqlMessage message) : SqlError(std::vector<SqlMessage>{std::move(message)}) {}
    explicit SqlError(std::vector<SqlMessage> messages)
        : std::runtime_error(messages.back().text), messages_(std::move(messages)) {}

    // The error that ends the statement.
    const SqlMessage& message() const { return messages_.back(); }
    const std::vector<SqlMessage>& messages() const { return messages_; }

private:
    std::vector<SqlMessage> messages_;
};

// Thrown out of a running statement when the client sent ATTENTION or the session was killed.
struct StatementCancelled {};

} // namespace standin
