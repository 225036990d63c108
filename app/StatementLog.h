#pragma once

#include <QString>

class QPlainTextEdit;

// The statement log: the multi-line box in which operations write the statements they
// send, one per line, so that the user can read them when a check fails. This is a view
// on the box; the lines and the visibility live in the box alone.
class StatementLog {
public:
    explicit StatementLog(QPlainTextEdit& box) : box_(box) {}

    void clear();
    void append(const QString& statement);
    void show();
    void hide();

private:
    QPlainTextEdit& box_;
};
