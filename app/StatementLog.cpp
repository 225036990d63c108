#include "StatementLog.h"

#include "TrimText.h"

#include <QPlainTextEdit>

void StatementLog::clear() {
    box_.clear();
}

void StatementLog::append(const QString& statement) {
    box_.appendPlainText(statement);
}

QString StatementLog::wholeText() const {
    return trimBlanksAndControls(box_.toPlainText());
}

void StatementLog::show() {
    box_.show();
}

void StatementLog::hide() {
    box_.hide();
}
