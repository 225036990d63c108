#include "StatementLog.h"

#include <QPlainTextEdit>

void StatementLog::clear() {
    box_.clear();
}

void StatementLog::append(const QString& statement) {
    box_.appendPlainText(statement);
}

void StatementLog::show() {
    box_.show();
}

void StatementLog::hide() {
    box_.hide();
}
