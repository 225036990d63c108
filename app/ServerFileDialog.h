#pragma once

#include "FileDialog.h"
#include "ServerFileSystem.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QToolButton;

// A file dialog over the drives and folders of the server's machine, for a server on
// another machine. It works as the standard dialog does: the name box has the focus, a
// typed name is taken in the folder shown and a typed full path as it stands, several
// names are typed each in double quotes, and a folder named or double-clicked is opened.
// Paths are joined in the server's style and never with this machine's folders.
class ServerFileDialog : public QDialog {
    Q_OBJECT

public:
    ServerFileDialog(QWidget* parent, ServerFileSystem& server, FileDialog::Kind kind,
                     bool multiSelect);

    // Opens at the folder of the last confirmed name, with that name in the name box; at
    // the server's default backup folder when there is none.
    void startAt(const QString& lastName);

    // The full paths confirmed; empty until the dialog was confirmed.
    QStringList chosenFiles() const { return chosen_; }
    // The folder shown; empty while the drives are shown.
    QString folder() const { return folder_; }

    // The Open or Save button, and Enter: opens a folder, or takes the names.
    void accept() override;

private:
    void buildLayout(FileDialog::Kind kind, bool multiSelect);
    void showFolder(const QString& folder);
    void showDrives();
    void goUp();
    void addEntry(const QString& name, bool isFolder);
    void openItem(QListWidgetItem* item);
    void fillNameBoxFromSelection();
    bool isFolder(const QString& path);
    bool sameName(const QString& a, const QString& b) const;
    PathStyle pathStyle() const { return server_.machine().style; }

    ServerFileSystem& server_;
    const QStringList drives_;
    QString folder_;
    QList<FolderEntry> shown_;
    QStringList chosen_;

    QComboBox* folderBox_ = nullptr;
    QToolButton* upButton_ = nullptr;
    QListWidget* entries_ = nullptr;
    QLabel* failure_ = nullptr;
    QLineEdit* nameBox_ = nullptr;
};
