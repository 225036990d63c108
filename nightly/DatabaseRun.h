#pragma once

#include "ServerPath.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

// One step of the work on a database and how it ended.
struct StepOutcome {
    QString step; // check, backup, verify
    enum class Result { Passed, Failed, NotRun } result = Result::NotRun;
    // The server's number and text of a failure; why a step did not run.
    QString detail;
    double seconds = 0;
};

struct DatabaseOutcome {
    QString database;
    // The backup file, as the server names it.
    QString file;
    std::vector<StepOutcome> steps;
    // Set when the registry names a database the server does not have: reported, no failure.
    QString skipped;

    bool succeeded() const;
};

class EDatabaseError;

// "Msg 3201: Cannot open backup device ..." for a server's error, the text alone otherwise.
QString failureText(const EDatabaseError& error);

// Runs one step, timing it; a failure keeps the server's number and text.
StepOutcome runStep(const QString& step, const std::function<void()>& work);

// The nightly work on one database, as the window does it and more: the integrity check,
// then the backup whatever the check found, then the verification of the file just written.
// The file is named as the window names it, the folder and the database's name with the
// time stamp, so that the window's restore takes it.
DatabaseOutcome backUpDatabase(const QString& database, const QString& folder, PathStyle style,
                               const QDateTime& now);

// The verification of one backup file: its newest set, as the window verifies it.
StepOutcome verifyBackupFile(const QString& file);
