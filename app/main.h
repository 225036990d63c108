#pragma once

#include "FileDialog.h"
#include "StatementLog.h"
#include "ui_main.h"

#include <QTimer>
#include <QWidget>

// The main window: connection, choice of database and the operations as three numbered
// steps. Its workflow state is the state of its controls and nothing else.
class TFrm_main : public QWidget, private Ui::TFrm_main {
    Q_OBJECT

public:
    explicit TFrm_main(QWidget* parent = nullptr);

    // Busy caption: btn_config's text turns pure red, then its caption becomes the text.
    void showBusyCaption(const QString& caption);
    // Gives btn_config's text the window-text colour again.
    void setCaptionColourToWindowText();

    // The statement log kept in Memo1.
    StatementLog statementLog() { return StatementLog(*Memo1); }

    // Whether the after-operation reset also disables Button3; only the attach does.
    enum class AttachButton { KeepEnabled, Disable };
    // Returns the window to the state before step 2, with the connection kept.
    void resetAfterOperation(AttachButton attachButton);

private:
    void applyFonts();
    void applyColours();
    void centreOnScreen();
    // A window manager's frame is known only some time after the window is on screen:
    // until then the client area is centred; once it is known, the frame is.
    void showEvent(QShowEvent* event) override;
    void centreWithFrameOnceKnown();
    QTimer* frameWatch_ = nullptr;
    int frameChecksLeft_ = 0;

    void btn_closeClick();

    // Steps 1 and 2: the connection dialog with the loading of the database list, and the
    // identification of the picked database.
    void connectDatabaseChoice();
    void btn_configClick();
    void cbb_databaseChange();
    void enableOperations();

    // Step 3: the six operations on the chosen database.
    void connectOperations();
    QString chosenDatabase() const;
    void Button7Click(); // integrity check
    void Button1Click(); // backup, after an integrity check
    void Button6Click(); // backup verification
    void Button2Click(); // restore
    void Button4Click(); // detach
    void Button3Click(); // attach

    FileDialog SaveDialog1{this, FileDialog::Kind::Save};
    FileDialog OpenDialog1{this, FileDialog::Kind::Open};
};

// The one main window, created by the program entry.
extern TFrm_main* Frm_main;
