#include "engine/maintenance/BackupErrors.h"

#include "backup/BackupFormat.h"
#include "common/OsErrorText.h"

namespace standin::maintenance {

void requireReachableDevice(const GivenPath& path, msg::Operation operation) {
    if (path.host.unreachable)
        throw SqlError{{msg::cannotOpenDevice(path.shown, path.host.unreachable->withNumber()),
                        msg::terminatingAbnormally(operation)}};
}

std::vector<SqlMessage> backupFailureMessages(const backup::BackupError& error,
                                              const GivenPath& given, msg::Operation operation,
                                              const std::string& database, int setNumber) {
    using backup::BackupFault;
    const std::string& shown = given.shown;
    const std::filesystem::path& path = given.file();
    std::vector<SqlMessage> messages;
    switch (error.fault()) {
    case BackupFault::CannotOpen:
        messages.push_back(
            msg::cannotOpenDevice(shown, osErrorFor(error.osError(), path).withNumber()));
        break;
    case BackupFault::NotABackup:
        messages.push_back(msg::mediaFamilyMalformed(shown));
        break;
    case BackupFault::MalformedTail:
        messages.push_back(msg::malformedTail(shown));
        break;
    case BackupFault::Damaged:
        messages.push_back(msg::pageErrorInBackup(
            error.fileIndex() + 1,
            static_cast<std::int64_t>(error.fileOffset() / backup::kPageSize), database));
        messages.push_back(msg::damageDetected());
        break;
    case BackupFault::EndOfFile:
        messages.push_back(msg::readFailed(shown, "38(Reached the end of the file.)"));
        break;
    case BackupFault::Incomplete:
        messages.push_back(msg::setIncomplete(shown));
        break;
    case BackupFault::NoSuchSet:
        messages.push_back(msg::noSuchFileOnDevice(setNumber, shown));
        break;
    case BackupFault::ReadFailed:
        messages.push_back(msg::readFailed(shown, osErrorFor(error.osError(), path).withNumber()));
        break;
    case BackupFault::WriteFailed:
        messages.push_back(msg::writeFailed(shown, osErrorFor(error.osError(), path).withNumber()));
        break;
    }
    messages.push_back(msg::terminatingAbnormally(operation));
    return messages;
}

} // namespace standin::maintenance
