#include "RunReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString resultText(StepOutcome::Result result) {
    switch (result) {
    case StepOutcome::Result::Passed:
        return QStringLiteral("ok");
    case StepOutcome::Result::Failed:
        return QStringLiteral("FAILED");
    case StepOutcome::Result::NotRun:
        return QStringLiteral("not run");
    }
    return {};
}

QJsonObject jsonOf(const DatabaseOutcome& outcome) {
    QJsonArray steps;
    for (const StepOutcome& step : outcome.steps)
        steps.append(QJsonObject{{"step", step.step},
                                 {"result", resultText(step.result)},
                                 {"seconds", step.seconds},
                                 {"detail", step.detail}});
    QJsonObject database{{"database", outcome.database}, {"steps", steps}};
    if (!outcome.skipped.isEmpty())
        database["skipped"] = outcome.skipped;
    else
        database["file"] = outcome.file;
    database["succeeded"] = outcome.skipped.isEmpty() && outcome.succeeded();
    return database;
}

} // namespace

void RunReport::add(const DatabaseOutcome& outcome) {
    outcomes_.push_back(outcome);
    if (json_)
        return;
    if (!outcome.skipped.isEmpty()) {
        out_ << outcome.database << "\tskipped\t" << outcome.skipped << Qt::endl;
        return;
    }
    for (const StepOutcome& step : outcome.steps)
        printStep(outcome, step);
}

void RunReport::addStep(const QString& database, const StepOutcome& step) {
    for (DatabaseOutcome& outcome : outcomes_) {
        if (outcome.database == database) {
            outcome.steps.push_back(step);
            if (!json_)
                printStep(outcome, step);
        }
    }
}

void RunReport::printStep(const DatabaseOutcome& outcome, const StepOutcome& step) {
    out_ << outcome.database << '\t' << step.step << '\t' << resultText(step.result) << '\t'
         << QString::number(step.seconds, 'f', 1) << 's';
    if (step.step == u"backup" && step.result == StepOutcome::Result::Passed)
        out_ << '\t' << outcome.file;
    if (!step.detail.isEmpty())
        out_ << '\t' << step.detail;
    out_ << Qt::endl;
}

bool RunReport::succeeded() const {
    return std::all_of(outcomes_.begin(), outcomes_.end(), [](const DatabaseOutcome& outcome) {
        return !outcome.skipped.isEmpty() || outcome.succeeded();
    });
}

void RunReport::finish() {
    QStringList failed;
    for (const DatabaseOutcome& outcome : outcomes_)
        if (outcome.skipped.isEmpty() && !outcome.succeeded())
            failed << outcome.database;
    if (json_) {
        QJsonArray databases;
        for (const DatabaseOutcome& outcome : outcomes_)
            databases.append(jsonOf(outcome));
        const QJsonObject report{{"succeeded", failed.isEmpty()},
                                 {"failed", QJsonArray::fromStringList(failed)},
                                 {"databases", databases}};
        out_ << QJsonDocument(report).toJson(QJsonDocument::Indented);
    } else if (!failed.isEmpty()) {
        out_ << "FAILED: " << failed.join(QStringLiteral(", ")) << Qt::endl;
    }
    out_.flush();
}
