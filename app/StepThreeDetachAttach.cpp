// Step 3, taking a database off the server with its files left on disk, and putting one
// on the server from two files under a new name.

#include "ConfirmationBox.h"
#include "Data.h"
#include "InformationBox.h"
#include "InputBox.h"
#include "ProcessList.h"
#include "MaintenanceStatements.h"
#include "TrimText.h"
#include "main.h"

void TFrm_main::Button4Click() {
    if (!confirmYesNo(QStringLiteral("确认要分离数据库:") + chosenDatabase() +
                      QStringLiteral(" 吗?")))
        return;
    endProcessesOf(chosenDatabase());
    const QString detach = detachStatement(chosenDatabase());
    statementLog().clear();
    statementLog().append(detach);
    try {
        ExecQuery(detach);
        showInformationBox(QStringLiteral("分离数据库: ") + chosenDatabase() +
                           QStringLiteral("成功"));
    } catch (const std::exception&) {
        showInformationBox(QStringLiteral("分离数据库: ") + chosenDatabase() +
                           QStringLiteral("失败"));
    }
    resetAfterOperation(AttachButton::KeepEnabled);
}

void TFrm_main::Button3Click() {
    UseDatabase(QStringLiteral("master"));
    OpenDialog1.setAllowMultiSelect(true);
    OpenDialog1.Execute();
    const QStringList files = OpenDialog1.Files();
    if (files.size() != 2) {
        showInformationBox(QStringLiteral("选择的数据有误,请重新选择"));
        return;
    }
    // Taken in the dialog's order: the server tells the data file from the log itself.
    const QString file1 = trimBlanksAndControls(files[0]);
    const QString file2 = trimBlanksAndControls(files[1]);
    const QString database =
        trimBlanksAndControls(inputBox(QStringLiteral("请输入附加后的数据库名称"),
                                       QStringLiteral("以字母开头,不能输入特殊符号"), QString()));
    const QString attach = attachStatement(database, file1, file2);
    statementLog().clear();
    statementLog().append(attach);
    try {
        ExecQuery(attach);
        showInformationBox(QStringLiteral(" 数据库: ") + database + QStringLiteral("附加成功！"));
    } catch (const std::exception&) {
        showInformationBox(QStringLiteral(" 数据库: ") + database + QStringLiteral("附加失败！"));
    }
    resetAfterOperation(AttachButton::Disable);
}
