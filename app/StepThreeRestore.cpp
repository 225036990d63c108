// Step 3, the restore of the chosen database from a backup file over its own files.

#include "ConfirmationBox.h"
#include "Data.h"
#include "InformationBox.h"
#include "LongWork.h"
#include "NewestBackupSet.h"
#include "ProcessList.h"
#include "MaintenanceStatements.h"
#include "TrimText.h"
#include "UsableDatabase.h"
#include "main.h"

namespace {

// Reads one column of the first and the second row of an open result. Moving on from
// the last row stays there, so a single row gives its value twice. A value not read
// because of a failure stays as it was.
void readTwoRows(int column, QString& first, QString& second) {
    first = DM->Query1.Fields(column).AsVariant().toQString();
    DM->Query1.Next();
    second = DM->Query1.Fields(column).AsVariant().toQString();
}

} // namespace

void TFrm_main::Button2Click() {
    // The database's own files are listed from inside it, or from master when a restore cut
    // off earlier left it unusable: this restore is what repairs it.
    const bool usable = useDatabaseIfUsable(chosenDatabase()) == DatabaseAccess::Usable;
    OpenDialog1.Execute();
    const QString path = trimBlanksAndControls(OpenDialog1.FileName());
    if (path.isEmpty()) {
        showInformationBox(QStringLiteral("请选择备份文件才能进行恢复数据"));
        return;
    }
    showBusyCaption(QStringLiteral("正在恢复数据库,请稍候"));

    FilePairing files;
    const QString databaseFiles =
        usable ? databaseFilesStatement() : masterFilesStatement(chosenDatabase());
    statementLog().append(databaseFiles);
    try {
        OpenQuery(databaseFiles);
        readTwoRows(1, files.physical1, files.physical2);
    } catch (const std::exception&) {
        showInformationBox(QStringLiteral("查询数据库文件路径失败!"));
    }
    const int backupSet = newestBackupSet(path);
    const QString fileList = backupFileListStatement(path, backupSet);
    statementLog().append(fileList);
    try {
        OpenQuery(fileList);
        readTwoRows(0, files.logical1, files.logical2);
    } catch (const std::exception&) {
        showInformationBox(QStringLiteral("查询备份文件的数据库名失败!"));
    }

    if (!confirmYesNo(QStringLiteral("确认要恢复数据库:") + chosenDatabase() +
                      QStringLiteral("吗?")))
        return;
    endProcessesOf(chosenDatabase());

    // A database that cannot be used has no sessions to roll back, and one in the middle of
    // a restore refuses ALTER DATABASE: it is restored as it stands.
    if (usable) {
        const QString offline = takeOfflineStatement(chosenDatabase());
        ExecQuery(offline);
        statementLog().clear();
        statementLog().append(offline);
    } else {
        statementLog().clear();
    }

    const FilePairing trimmed{
        trimBlanksAndControls(files.logical1), trimBlanksAndControls(files.physical1),
        trimBlanksAndControls(files.logical2), trimBlanksAndControls(files.physical2)};
    const QString restore = restoreStatement(chosenDatabase(), path, trimmed, backupSet);
    statementLog().append(restore);
    if (runLongWork(LongWork::Restore, chosenDatabase(), [&] { ExecQuery(restore); }) ==
        WorkEnd::Done) {
        showInformationBox(QStringLiteral("数据库: ") + chosenDatabase() +
                           QStringLiteral("恢复成功！"));
    } else {
        statementLog().append(restore);
        // Whatever the server's reason, the likeliest one is a program still using it.
        showInformationBox(QStringLiteral("数据库") + chosenDatabase() +
                           QStringLiteral("正在被使用！请确定已关闭其他使用该数据库的程序！"));
        showInformationBox(QStringLiteral(" 数据恢复失败！"));
    }

    const QString online = bringOnlineStatement(chosenDatabase());
    ExecQuery(online);
    statementLog().append(online);

    setCaptionColourToWindowText();
    resetAfterOperation(AttachButton::KeepEnabled);
}
