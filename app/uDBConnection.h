#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmDBConnection;
}

// Step 1 of the main window: the user names the server and the way to log in, and the
// test button composes the connection text into DM->ConnStr and connects DM->conn1 with
// it. Each opening is a fresh dialog showing the defaults; nothing is read back from it.
class TfrmDBConnection : public QDialog {
    Q_OBJECT

public:
    explicit TfrmDBConnection(QWidget* parent = nullptr);
    ~TfrmDBConnection() override;

    void rdoWindowsClick();
    void rdoSQLServerClick();
    void btnCancelClick();
    void btnTestConnectClick();

private:
    void connectHandlers();

    std::unique_ptr<Ui::TfrmDBConnection> ui_;
};
