#pragma once

#include "TADOConnection.h"

// What tests may see and change of the one connection beyond its interface.
struct TADOConnectionProbe {
    // The database the connection is using, as the server last reported it.
    static QString currentDatabase(const TADOConnection& connection) {
        return connection.currentDatabase();
    }
    // Lowers the statement time-out so that exceeding it takes little time; the program
    // never changes it.
    static void lowerStatementTimeout(TADOConnection& connection, int seconds) {
        connection.statementTimeout_ = seconds;
    }
};
