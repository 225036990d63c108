#include "FileDialog.h"

#include <QFileDialog>

namespace {

QFileDialog::FileMode fileModeFor(bool allowMultiSelect) {
    // Paths are resolved by the server, which may see files this machine does not, so a
    // single name may be typed even when no such file exists here. Several names can
    // only be picked among existing files.
    return allowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::AnyFile;
}

} // namespace

FileDialog::FileDialog(QWidget* parent, Kind kind) : parent_(parent), kind_(kind) {}

void FileDialog::Execute() {
    QFileDialog dialog(parent_);
    // The widget-based dialog behaves the same on every desktop, and tests can drive it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(kind_ == Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The backup appends a time stamp to the picked name, so an existing file is no reason
    // to ask.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setFileMode(fileModeFor(allowMultiSelect_));
    if (!fileName_.isEmpty()) {
        dialog.selectFile(fileName_);
    }
    files_.clear();
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        files_ = dialog.selectedFiles();
        fileName_ = files_.first();
    }
}
