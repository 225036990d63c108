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
    // A later step of a database already added (the deletion of its old backups).
    void addStep(const QString& database, const StepOutcome& step);
    const std::vector<DatabaseOutcome>& outcomes() const { return outcomes_; }
    // The JSON report, or with lines the closing line naming every failed database.
    void finish();
    // Every database that ran got through every step (skipped ones do not count).
    bool succeeded() const;

private:
    void printStep(const DatabaseOutcome& outcome, const StepOutcome& step);

    QTextStream& out_;
    bool json_;
    std::vector<DatabaseOutcome> outcomes_;
};
