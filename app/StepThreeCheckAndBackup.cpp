// Step 3, the operations that leave the database as it is: the integrity check, the
// backup (after a check) and the verification of a backup file.

#include "Data.h"
#include "InformationBox.h"
#include "LongWork.h"
#include "NewestBackupSet.h"
#include "MaintenanceStatements.h"
#include "TrimText.h"
#include "main.h"

namespace {

const QString master = QStringLiteral("master");

} // namespace

void TFrm_main::Button7Click() {
    UseDatabase(master);
    if (chosenDatabase().isEmpty()) {
        showInformationBox(QStringLiteral("请先点 数据库配置 再选择要检测的数据库"));
        return;
    }
    const QString statement = checkDbStatement(chosenDatabase());
    statementLog().clear();
    statementLog().append(statement);
    // Placing the statement is not guarded, only its run: the verdict is the server's.
    DM->Query1.Close();
    DM->Query1.SQL.Clear();
    DM->Query1.SQL.Add(statement);
    switch (runLongWork(LongWork::Check, chosenDatabase(), [] { DM->Query1.ExecSQL(); })) {
    case WorkEnd::Stopped:
        showInformationBox(QStringLiteral("数据库: ") + chosenDatabase() +
                           QStringLiteral("检测已停止"));
        return;
    case WorkEnd::Failed:
        showInformationBox(QStringLiteral("数据库: ") + chosenDatabase() +
                           QStringLiteral("检测失败,建议你手动在查询分析器里面再检测一次"));
        statementLog().show();
        return;
    case WorkEnd::Done:
        break;
    }
    showInformationBox(QStringLiteral("数据库: ") + chosenDatabase() +
                       QStringLiteral("检测完成,该数据库正常"));
}

void TFrm_main::Button1Click() {
    UseDatabase(master);
    SaveDialog1.Execute();
    const QString path = trimBlanksAndControls(SaveDialog1.FileName());
    if (path.isEmpty()) {
        showInformationBox(QStringLiteral("必须输入备份文件名才能进行备份!!"));
        return;
    }
    showBusyCaption(QStringLiteral("正在进行数据库检查,请稍候"));
    // The backup goes on whatever the check reported; a failure the check does not
    // guard ends the backup too.
    Button7Click();
    showBusyCaption(QStringLiteral("正在进行数据库备份,请稍候"));
    statementLog().clear();
    // The stamp is taken now, after the check's message was closed.
    const QString backup =
        backupStatement(chosenDatabase(), backupFileName(path, QDateTime::currentDateTime()));
    statementLog().append(backup);
    // The statement as built: the log's editor would turn some characters of a path
    // (no-break spaces, line separators) into others.
    if (runLongWork(LongWork::Backup, chosenDatabase(), [&] { ExecCommand(backup); }) !=
        WorkEnd::Done) {
        showInformationBox(QStringLiteral("数据库: ") + chosenDatabase() +
                           QStringLiteral("备份失败！"));
        return;
    }
    showInformationBox(QStringLiteral("数据库: ") + chosenDatabase() +
                       QStringLiteral("备份成功！"));
    resetAfterOperation(AttachButton::KeepEnabled);
}

void TFrm_main::Button6Click() {
    UseDatabase(master);
    SaveDialog1.Execute();
    const QString path = trimBlanksAndControls(SaveDialog1.FileName());
    if (path.isEmpty()) {
        showInformationBox(QStringLiteral("请选择要检测的备份文件"));
        return;
    }
    const QString verify = verifyOnlyStatement(path, newestBackupSet(path));
    statementLog().clear();
    statementLog().append(verify);
    switch (runLongWork(LongWork::Verification, path, [&] { ExecCommand(verify); })) {
    case WorkEnd::Stopped:
        showInformationBox(QStringLiteral("备份文件: ") + path + QStringLiteral("检测已停止"));
        return;
    case WorkEnd::Failed:
        showInformationBox(QStringLiteral("备份文件: ") + path +
                           QStringLiteral("检测失败！,建议你手动在查询分析器里面再检测一次"));
        statementLog().show();
        return;
    case WorkEnd::Done:
        break;
    }
    showInformationBox(QStringLiteral("备份文件: ") + path + QStringLiteral("检测通过！"));
}
