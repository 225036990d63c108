#include "ThisMachineFileDialog.h"

#include <QAbstractItemView>
#include <QFileDialog>

namespace {

// Qt's ExistingFiles mode refuses every name that does not exist here, so a file the
// server is to see could not be typed once the attach has switched multiple selection
// on. The dialog takes any name instead, and only its lists of entries select several.
void allowSeveralAnyFiles(QFileDialog& dialog) {
    dialog.setFileMode(QFileDialog::AnyFile);
    for (const char* name : {"listView", "treeView"})
        if (auto* view = dialog.findChild<QAbstractItemView*>(QLatin1String(name)))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

} // namespace

QStringList pickOnThisMachine(QWidget* parent, FileDialog::Kind kind, bool multiSelect,
                              const QString& lastName) {
    QFileDialog dialog(parent);
    // The widget-based dialog behaves the same on every desktop, and tests can drive it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(kind == FileDialog::Kind::Save ? QFileDialog::AcceptSave
                                                        : QFileDialog::AcceptOpen);
    // The backup appends a time stamp to the picked name, so an existing file is no reason
    // to ask.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Paths are resolved by the server, so a name may be typed even when no such file
    // exists yet.
    if (multiSelect)
        allowSeveralAnyFiles(dialog);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    if (!lastName.isEmpty())
        dialog.selectFile(lastName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}
