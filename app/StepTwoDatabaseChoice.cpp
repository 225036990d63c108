// Step 2 of the main window: the identification of the database the user picks.

#include "Data.h"
#include "EditionNames.h"
#include "HandlerGuard.h"
#include "InformationBox.h"
#include "KeyPressWatcher.h"
#include "ListKeyNavigationWatcher.h"
#include "TrimText.h"
#include "UsableDatabase.h"
#include "main.h"

#include <QApplication>

namespace {

// Characters typed less than this far apart form one prefix for the list's search.
constexpr int prefixTypingIntervalMs = 500;

} // namespace

void TFrm_main::connectDatabaseChoice() {
    // activated() comes only from the user (mouse, arrow keys, typed prefixes), never
    // from the program filling or emptying the list.
    connectHandler(cbb_database, &QComboBox::activated, this, &TFrm_main::cbb_databaseChange);
    new KeyPressWatcher(cbb_database, Qt::Key_Backspace,
                        [this] { runGuarded([this] { cbb_databaseChange(); }); });
    new ListKeyNavigationWatcher(cbb_database,
                                 [this] { runGuarded([this] { cbb_databaseChange(); }); });
    QApplication::setKeyboardInputInterval(prefixTypingIntervalMs);
}

void TFrm_main::cbb_databaseChange() {
    statementLog().hide();
    const QString database = chosenDatabase();
    if (database.isEmpty()) {
        showInformationBox(QStringLiteral("请选择数据库"));
        return;
    }
    const DatabaseAccess access = useDatabaseIfUsable(database);
    if (access != DatabaseAccess::Usable) {
        // Nothing can be read from it, but it can be restored, which repairs it.
        Edit1->clear();
        Edit2->clear();
        enableOperations();
        showInformationBox(QStringLiteral("数据库: ") + database +
                           (access == DatabaseAccess::Offline
                                ? QStringLiteral("已脱机,请点 恢复数据库 从备份恢复")
                                : QStringLiteral("的恢复没有完成,请点 恢复数据库 重新恢复")));
        return;
    }
    OpenQuery(QStringLiteral("select * from s_data where sysname in('dbver','versionno')"));
    DM->Query1.First();
    const int rows = DM->Query1.RecordCount();
    for (int row = 0; row < rows; ++row) {
        // The query matches both names regardless of case; only the exact spelling
        // marks the version row.
        if (DM->Query1.FieldByName("sysname").AsString() == u"DBVer") {
            Edit2->setText(DM->Query1.FieldByName("sysvalue").AsString());
        } else {
            Edit1->setText(withEditionName(DM->Query1.FieldByName("sysvalue").AsString()));
        }
        DM->Query1.Next();
    }
    enableOperations();
}

void TFrm_main::enableOperations() {
    Button1->setEnabled(true);
    Button2->setEnabled(true);
    Button3->setEnabled(true);
    Button4->setEnabled(true);
}
