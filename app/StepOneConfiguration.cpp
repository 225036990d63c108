// Step 1 of the main window: the connection dialog, then the loading of the database
// list from the product registry.

#include "Data.h"
#include "TrimText.h"
#include "main.h"
#include "uDBConnection.h"

namespace {

// Qt picks the first entry added to an empty list by itself; a loaded list must leave
// nothing picked.
void appendUnpicked(QComboBox& list, const QString& entry) {
    list.addItem(entry);
    if (list.count() == 1)
        list.setCurrentIndex(-1);
}

} // namespace

void TFrm_main::btn_configClick() {
    {
        TfrmDBConnection frmDBConnection;
        connect(&frmDBConnection, &TfrmDBConnection::connectionAdvice, this,
                [this](const QString& line) {
                    statementLog().append(line);
                    statementLog().show();
                });
        frmDBConnection.exec();
    }
    UseDatabase(QStringLiteral("master"));
    if (!DM->conn1.Connected())
        return;
    try {
        OpenQuery(QStringLiteral("SELECT   dbname    From   ymzt"));
        DM->Query1.First();
        cbb_database->clear();
        const int rows = DM->Query1.RecordCount();
        for (int row = 0; row < rows; ++row) {
            appendUnpicked(*cbb_database,
                           trimBlanksAndControls(DM->Query1.FieldByName("dbname").AsString()));
            DM->Query1.Next();
        }
    } catch (const std::exception&) {
        // Silent: a server without the registry simply offers no (new) list.
    }
    grp_db->setEnabled(true);
}
