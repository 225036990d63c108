#include "FileDialog.h"

#include "Data.h"
#include "DatabaseError.h"
#include "ServerFileDialog.h"
#include "ServerFolders.h"
#include "ThisMachineFileDialog.h"

#include <QSysInfo>
#include <memory>

namespace {

// The server of the data module's open connection when it runs on another machine, as
// the server itself tells; null when it runs on this one or cannot be asked.
std::unique_ptr<ServerFolders> serverOnAnotherMachine() {
    // Asked only while the operations' connection is open: without it their statements
    // cannot run either, and a server that does not answer would hold the dialog back for
    // the whole connect time-out.
    if (DM == nullptr || !DM->conn1.Connected())
        return nullptr;
    try {
        auto server = std::make_unique<ServerFolders>(DM->ConnStr);
        // Never told by the address: a server reached through a tunnel on 127.0.0.1 is as
        // far away as its machine.
        if (isThisMachine(server->machine().name, QSysInfo::machineHostName()))
            return nullptr;
        return server;
    } catch (const EDatabaseError&) {
        return nullptr;
    }
}

} // namespace

FileDialog::FileDialog(QWidget* parent, Kind kind) : parent_(parent), kind_(kind) {}

void FileDialog::Execute() {
    files_.clear();
    const QStringList chosen = pick();
    if (!chosen.isEmpty()) {
        files_ = chosen;
        fileName_ = chosen.first();
    }
}

QStringList FileDialog::pick() {
    if (const std::unique_ptr<ServerFolders> server = serverOnAnotherMachine()) {
        ServerFileDialog dialog(parent_, *server, kind_, allowMultiSelect_);
        dialog.startAt(fileName_);
        dialog.exec();
        return dialog.chosenFiles();
    }
    return pickOnThisMachine(parent_, kind_, allowMultiSelect_, fileName_);
}
