#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// An open-file or save-file dialog that outlives its showings and keeps what the user
// confirmed last. Whether a showing was confirmed or cancelled is deliberately not
// reported: the operations read FileName() or Files() afterwards and go on when what they
// read is usable.
//
// Every path it returns is opened by the server on its own machine. For a server on this
// machine it is the platform's standard dialog. For a server on another machine it shows
// that machine's drives and folders, listed through the server, and returns paths in
// that machine's style.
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

    // Off at start. Once on, the dialog takes several files.
    void setAllowMultiSelect(bool allow) { allowMultiSelect_ = allow; }
    bool allowMultiSelect() const { return allowMultiSelect_; }

private:
    QStringList pick();

    QWidget* parent_;
    Kind kind_;
    bool allowMultiSelect_ = false;
    QString fileName_;
    QStringList files_;
};
