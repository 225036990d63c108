#pragma once

#include <QString>

class TADOConnection;

// Runs the backup and the backup verification: whatever the statement returns is read
// to the end and dropped.
class TADOCommand {
public:
    explicit TADOCommand(TADOConnection& connection) : connection_(connection) {}

    QString CommandText;
    void Execute();

private:
    TADOConnection& connection_;
};
