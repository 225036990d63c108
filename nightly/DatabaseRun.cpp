#include "DatabaseRun.h"

#include "Data.h"
#include "DatabaseError.h"
#include "MaintenanceStatements.h"
#include "NewestBackupSet.h"
#include "TerminalProgress.h"

#include <QElapsedTimer>
#include <algorithm>
#include <functional>

QString failureText(const EDatabaseError& error) {
    return error.nativeError() != 0
               ? QStringLiteral("Msg %1: %2").arg(error.nativeError()).arg(error.message())
               : error.message();
}

StepOutcome runStep(const QString& step, const std::function<void()>& work) {
    StepOutcome outcome{step, StepOutcome::Result::Passed, {}, 0};
    QElapsedTimer clock;
    clock.start();
    try {
        work();
    } catch (const EDatabaseError& error) {
        outcome.result = StepOutcome::Result::Failed;
        outcome.detail = failureText(error);
    }
    outcome.seconds = double(clock.elapsed()) / 1000;
    return outcome;
}

bool DatabaseOutcome::succeeded() const {
    return std::all_of(steps.begin(), steps.end(), [](const StepOutcome& step) {
        return step.result == StepOutcome::Result::Passed;
    });
}

DatabaseOutcome backUpDatabase(const QString& database, const QString& folder, PathStyle style,
                               const QDateTime& now) {
    DatabaseOutcome outcome;
    outcome.database = database;
    outcome.file = backupFileName(joinPath(folder, database, style), now);
    outcome.steps.push_back(runStep(QStringLiteral("check"), [&] {
        UseDatabase(QStringLiteral("master"));
        withTerminalProgress(database + QStringLiteral(" check"),
                             [&] { ExecCommand(checkDbStatement(database)); });
    }));
    outcome.steps.push_back(runStep(QStringLiteral("backup"),
                                    [&] { ExecCommand(backupStatement(database, outcome.file)); }));
    if (outcome.steps.back().result == StepOutcome::Result::Passed) {
        outcome.steps.push_back(verifyBackupFile(outcome.file));
    } else {
        outcome.steps.push_back({QStringLiteral("verify"), StepOutcome::Result::NotRun,
                                 QStringLiteral("no backup to verify"), 0});
    }
    return outcome;
}

StepOutcome verifyBackupFile(const QString& file) {
    return runStep(QStringLiteral("verify"), [&] {
        UseDatabase(QStringLiteral("master"));
        const QString verify = verifyOnlyStatement(file, newestBackupSet(file));
        withTerminalProgress(file + QStringLiteral(" verify"), [&] { ExecCommand(verify); });
    });
}
