#pragma once

#include "DatabaseRun.h"

#include <QTextStream>
#include <vector>

// What a run prints: one line per step as it ends, for the journal and for a pipe,
// or one JSON report at the end.
class RunReport {
public:
    RunReport(QTextStream& out, bool json) : out_(out), json_(json) {}

    void add(const DatabaseOutcome& outcome);
    // The JSON report, or with lines the closing line naming every failed database.
    void finish();
    // Every database that ran got through every step (skipped ones do not count).
    bool succeeded() const;

private:
    QTextStream& out_;
    bool json_;
    std::vector<DatabaseOutcome> outcomes_;
};
