#pragma once

#include "ui_uDBConnection.h"

#include <QDialog>

// Step 1 of the main window: the user names the server and the way to log in, and the
// test button composes the connection text into DM->ConnStr and connects DM->conn1 with
// it. Each opening is a fresh dialog showing the defaults; nothing is read back from it.
class TfrmDBConnection : public QDialog, private Ui::TfrmDBConnection {
    Q_OBJECT

public:
    explicit TfrmDBConnection(QWidget* parent = nullptr);

signals:
    // A failed test whose cause the box cannot tell: a named instance that could not be
    // found. The line says why and what the way out is, for the statement log.
    void connectionAdvice(const QString& line);

private:
    void connectHandlers();

    void rdoWindowsClick();
    void rdoSQLServerClick();
    void btnCancelClick();
    void btnTestConnectClick();
};
