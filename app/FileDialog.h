#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// A standard open-file or save-file dialog that outlives its showings and keeps what
// the user confirmed last. Whether a showing was confirmed or cancelled is deliberately
// not reported: the operations read FileName() or Files() afterwards and go on when
// what they read is usable.
class FileDialog {
public:
    enum class Kind { Open, Save };

    FileDialog(QWidget* parent, Kind kind);

    // Shows the dialog modally, starting at the last confirmed file. The list of
    // selected files is emptied first; a confirmation fills it with full paths and makes
    // its first entry the file name, a cancellation leaves the file name as it was.
    void Execute();

    // Empty until the first confirmed showing.
    QString FileName() const { return fileName_; }
    QStringList Files() const { return files_; }

    // Off at start. Once on, the dialog accepts several existing files.
    void setAllowMultiSelect(bool allow) { allowMultiSelect_ = allow; }
    bool allowMultiSelect() const { return allowMultiSelect_; }

private:
    QWidget* parent_;
    Kind kind_;
    bool allowMultiSelect_ = false;
    QString fileName_;
    QStringList files_;
};
