#include "ServerFileDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

namespace {

constexpr int isFolderRole = Qt::UserRole;
constexpr int pathRole = Qt::UserRole + 1;

// The standard dialog's own texts, in the language Qt was given.
QString fileDialogText(const char* text) {
    return QCoreApplication::translate("QFileDialog", text);
}

QString quoted(const QString& name) {
    return u'"' + name + u'"';
}

} // namespace

ServerFileDialog::ServerFileDialog(QWidget* parent, ServerFileSystem& server, FileDialog::Kind kind,
                                   bool multiSelect)
    : QDialog(parent), server_(server), drives_(server.drives()) {
    setWindowTitle(fileDialogText(kind == FileDialog::Kind::Save ? "Save As" : "Open"));
    buildLayout(kind, multiSelect);
    folderBox_->addItems(drives_);
    nameBox_->setFocus();
}

void ServerFileDialog::buildLayout(FileDialog::Kind kind, bool multiSelect) {
    auto* grid = new QGridLayout(this);
    auto* machine = new QLabel(QStringLiteral("服务器 %1 上的文件").arg(server_.machine().name));
    grid->addWidget(machine, 0, 0, 1, 3);

    auto* lookIn = new QLabel(fileDialogText("Look in:"));
    folderBox_ = new QComboBox;
    folderBox_->setObjectName(QStringLiteral("lookInCombo"));
    folderBox_->setEditable(true);
    folderBox_->setInsertPolicy(QComboBox::NoInsert);
    folderBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    lookIn->setBuddy(folderBox_);
    upButton_ = new QToolButton;
    upButton_->setObjectName(QStringLiteral("toParentButton"));
    upButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    upButton_->setToolTip(fileDialogText("Parent Directory"));
    grid->addWidget(lookIn, 1, 0);
    grid->addWidget(folderBox_, 1, 1);
    grid->addWidget(upButton_, 1, 2);

    entries_ = new QListWidget;
    entries_->setObjectName(QStringLiteral("listView"));
    entries_->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection
                                           : QAbstractItemView::SingleSelection);
    grid->addWidget(entries_, 2, 0, 1, 3);
    failure_ = new QLabel;
    failure_->setObjectName(QStringLiteral("failureLabel"));
    failure_->setWordWrap(true);
    failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failure_->hide();
    grid->addWidget(failure_, 3, 0, 1, 3);

    auto* nameLabel = new QLabel(fileDialogText("File &name:"));
    nameBox_ = new QLineEdit;
    nameBox_->setObjectName(QStringLiteral("fileNameEdit"));
    nameLabel->setBuddy(nameBox_);
    grid->addWidget(nameLabel, 4, 0);
    grid->addWidget(nameBox_, 4, 1, 1, 2);

    auto* buttons = new QDialogButtonBox(
        (kind == FileDialog::Kind::Save ? QDialogButtonBox::Save : QDialogButtonBox::Open) |
        QDialogButtonBox::Cancel);
    grid->addWidget(buttons, 5, 0, 1, 3);
    resize(560, 380);

    connect(buttons, &QDialogButtonBox::accepted, this, &ServerFileDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ServerFileDialog::reject);
    connect(folderBox_, &QComboBox::activated, this,
            [this](int index) { showFolder(folderBox_->itemText(index)); });
    connect(upButton_, &QToolButton::clicked, this, &ServerFileDialog::goUp);
    connect(entries_, &QListWidget::itemDoubleClicked, this, &ServerFileDialog::openItem);
    connect(entries_, &QListWidget::itemSelectionChanged, this,
            &ServerFileDialog::fillNameBoxFromSelection);
}

void ServerFileDialog::startAt(const QString& lastName) {
    if (isAbsolutePath(lastName, pathStyle())) {
        const SplitPath last = splitPath(lastName, pathStyle());
        showFolder(last.folder);
        // Selected, as in the standard dialog: what the user types replaces it.
        nameBox_->setText(last.name);
        nameBox_->selectAll();
    } else if (!server_.machine().backupFolder.isEmpty()) {
        showFolder(server_.machine().backupFolder);
    } else {
        showDrives();
    }
}

void ServerFileDialog::showFolder(const QString& folder) {
    const FolderListing listing = server_.list(folder);
    folder_ = folder;
    folderBox_->setEditText(folder);
    entries_->clear();
    shown_ = listing.entries;
    for (const FolderEntry& entry : shown_)
        addEntry(entry.name, entry.isFolder);
    failure_->setText(listing.failure);
    failure_->setVisible(!listing.failure.isEmpty());
    upButton_->setEnabled(!parentFolder(folder, pathStyle()).isEmpty() || drives_.size() > 1);
}

// The drives are the top of a server with several, as a computer's drives are.
void ServerFileDialog::showDrives() {
    folder_.clear();
    folderBox_->setEditText(QString());
    entries_->clear();
    shown_.clear();
    for (const QString& drive : drives_) {
        shown_.append({drive, true});
        addEntry(drive, true);
    }
    failure_->hide();
    upButton_->setEnabled(false);
}

void ServerFileDialog::goUp() {
    const QString parent = parentFolder(folder_, pathStyle());
    if (parent.isEmpty())
        showDrives();
    else
        showFolder(parent);
}

void ServerFileDialog::addEntry(const QString& name, bool isFolder) {
    auto* item = new QListWidgetItem(
        style()->standardIcon(isFolder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon), name);
    item->setData(isFolderRole, isFolder);
    item->setData(pathRole, joinPath(folder_, name, pathStyle()));
    entries_->addItem(item);
}

void ServerFileDialog::openItem(QListWidgetItem* item) {
    if (item->data(isFolderRole).toBool())
        showFolder(item->data(pathRole).toString());
    else
        accept();
}

// As in the standard dialog: the files picked in the list fill the name box, several of
// them each in double quotes, unless the user is typing there.
void ServerFileDialog::fillNameBoxFromSelection() {
    QStringList names;
    for (int row = 0; row < entries_->count(); ++row) {
        const QListWidgetItem* item = entries_->item(row);
        if (item->isSelected() && !item->data(isFolderRole).toBool())
            names << item->text();
    }
    if (names.isEmpty() || nameBox_->hasFocus())
        return;
    if (names.size() == 1) {
        nameBox_->setText(names.first());
        return;
    }
    for (QString& name : names)
        name = quoted(name);
    nameBox_->setText(names.join(u' '));
}

bool ServerFileDialog::sameName(const QString& a, const QString& b) const {
    return a.compare(b, pathStyle() == PathStyle::Windows ? Qt::CaseInsensitive
                                                          : Qt::CaseSensitive) == 0;
}

// Whether a typed path names a folder: a root, a path ending with a separator, or a
// folder its parent lists.
bool ServerFileDialog::isFolder(const QString& path) {
    const QString trimmed = withoutTrailingSeparators(path, pathStyle());
    if (trimmed != path ||
        (isAbsolutePath(path, pathStyle()) && parentFolder(path, pathStyle()).isEmpty()))
        return true;
    const SplitPath split = splitPath(path, pathStyle());
    if (split.folder.isEmpty())
        return false;
    const QList<FolderEntry> entries =
        split.folder == folder_ ? shown_ : server_.list(split.folder).entries;
    return std::any_of(entries.begin(), entries.end(), [&](const FolderEntry& entry) {
        return entry.isFolder && sameName(entry.name, split.name);
    });
}

void ServerFileDialog::accept() {
    if (folderBox_->lineEdit()->hasFocus()) {
        showFolder(folderBox_->currentText());
        return;
    }
    // Enter on a folder in the list, or Open with a folder picked and no name typed,
    // opens that folder.
    const QStringList names = typedNames(nameBox_->text());
    QListWidgetItem* current = entries_->currentItem();
    if ((entries_->hasFocus() || names.isEmpty()) && current != nullptr && current->isSelected() &&
        current->data(isFolderRole).toBool()) {
        openItem(current);
        return;
    }
    if (names.isEmpty())
        return;
    if (names.size() == 1) {
        const QString path = joinPath(folder_, names.first(), pathStyle());
        if (isFolder(path)) {
            showFolder(path);
            nameBox_->clear();
            return;
        }
    }
    chosen_.clear();
    for (const QString& name : names)
        chosen_ << joinPath(folder_, name, pathStyle());
    QDialog::accept();
}
