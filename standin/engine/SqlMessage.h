#pragma once

#include <stdexcept>
#include <string>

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

// The one way an error travels inside the stand-in. The protocol layer turns it into
// an ERROR token in one place.
class SqlError : public std::runtime_error {
public:
    explicit SqlError(SqlMessage message)
        : std::runtime_error(message.text), message_(std::move(message)) {}
    SqlError(int number, int severity, int state, std::string text)
        : SqlError(SqlMessage{number, severity, state, std::move(text), {}, 1}) {}

    const SqlMessage& message() const { return message_; }

private:
    SqlMessage message_;
};

// Thrown out of a running statement when the client sent ATTENTION or the session was killed.
struct StatementCancelled {};

} // namespace standin
