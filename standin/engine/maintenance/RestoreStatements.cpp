#include "backup/BackupReader.h"
#include "common/Messages.h"
#include "common/OsErrorText.h"
#include "engine/maintenance/BackupErrors.h"
#include "engine/maintenance/BackupHistory.h"
#include "engine/maintenance/BackupSetFacts.h"
#include "engine/maintenance/MaintenanceContext.h"
#include "engine/maintenance/ReplacedFiles.h"
#include "engine/maintenance/RestoreJournal.h"
#include "engine/maintenance/RestoreStaging.h"
#include "storage/TextCollation.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace standin::maintenance {

namespace fs = std::filesystem;

namespace {

using backup::BackupError;
using backup::BackupReader;
using backup::SetLocation;

// SQL Server shows an unlimited file size as this many bytes.
constexpr const char* kUnlimitedSize = "35184372080640";
constexpr const char* kJournalPrefix = "restore-";
constexpr const char* kJournalSuffix = ".journal";

struct OpenedSet {
    std::unique_ptr<BackupReader> reader;
    SetLocation set;
};

OpenedSet openSet(const GivenPath& disk, int fileNumber, msg::Operation operation) {
    requireReachableDevice(disk, operation);
    try {
        auto reader = std::make_unique<BackupReader>(disk.file());
        SetLocation set = reader->locateSet(fileNumber);
        return {std::move(reader), std::move(set)};
    } catch (const BackupError& error) {
        throw SqlError{backupFailureMessages(error, disk, operation, {}, fileNumber)};
    }
}

// One row per file, with every column SQL Server returns, in its order. The LSNs of a full
// backup of files that knew no other backup are 0; read-only and differential ones NULL.
Row fileListRow(const backup::BackupFileEntry& file, std::int64_t fileId, std::uint64_t setId) {
    bool isData = file.type == backup::FileType::Data;
    const Value null = Null{};
    return Row{file.logicalName,
               file.physicalName,
               std::string(isData ? "D" : "L"),
               isData ? Value(std::string("PRIMARY")) : null,
               std::to_string(file.size),
               file.maxSize == 0 ? std::string(kUnlimitedSize) : std::to_string(file.maxSize),
               fileId,
               std::string("0"),                           // CreateLSN
               std::string("0"),                           // DropLSN
               setPartGuid(setId, fileId),                 // UniqueId
               null,                                       // ReadOnlyLSN
               null,                                       // ReadWriteLSN
               static_cast<std::int64_t>(file.size),       // BackupSizeInBytes
               std::int64_t{written_by::kSourceBlockSize}, // SourceBlockSize
               std::int64_t{isData ? 1 : 0},               // FileGroupId
               null,                                       // LogGroupGUID
               null,                                       // DifferentialBaseLSN
               null,                                       // DifferentialBaseGUID
               std::int64_t{0},                            // IsReadOnly
               std::int64_t{1},                            // IsPresent
               null,                                       // TDEThumbprint
               null};                                      // SnapshotUrl
}

std::vector<ColumnInfo> fileListColumns() {
    auto nvarchar = [](int n) {
        return SqlType{TypeId::NVarChar, n, 0, 0};
    };
    auto numeric = [](int p) {
        return SqlType{TypeId::Decimal, 0, p, 0};
    };
    const SqlType guid{TypeId::UniqueIdentifier, 0, 0, 0};
    const SqlType bigint{TypeId::BigInt, 0, 0, 0};
    const SqlType integer{TypeId::Int, 0, 0, 0};
    const SqlType bit{TypeId::Bit, 0, 0, 0};
    return {{"LogicalName", nvarchar(128), false},
            {"PhysicalName", nvarchar(260), false},
            {"Type", SqlType{TypeId::Char, 1, 0, 0}, false},
            {"FileGroupName", nvarchar(128), true},
            {"Size", numeric(20), false},
            {"MaxSize", numeric(20), false},
            {"FileId", bigint, false},
            {"CreateLSN", numeric(25), false},
            {"DropLSN", numeric(25), true},
            {"UniqueId", guid, false},
            {"ReadOnlyLSN", numeric(25), true},
            {"ReadWriteLSN", numeric(25), true},
            {"BackupSizeInBytes", bigint, false},
            {"SourceBlockSize", integer, false},
            {"FileGroupId", integer, false},
            {"LogGroupGUID", guid, true},
            {"DifferentialBaseLSN", numeric(25), true},
            {"DifferentialBaseGUID", guid, true},
            {"IsReadOnly", bit, false},
            {"IsPresent", bit, false},
            {"TDEThumbprint", SqlType{TypeId::VarBinary, 32, 0, 0}, true},
            {"SnapshotUrl", nvarchar(360), true}};
}

fs::path newJournalPath(const fs::path& dataDir) {
    std::random_device device;
    char name[64];
    std::snprintf(name, sizeof name, "%s%08x%08x%s", kJournalPrefix, device(), device(),
                  kJournalSuffix);
    return dataDir / name;
}

// Points the catalog at the restored files, registering the database when it is new.
void applyToCatalog(storage::Catalog& catalog, const RestoreJournal& journal) {
    std::vector<storage::DatabaseFile> files;
    int fileId = 1;
    for (const auto& file : journal.files)
        files.push_back({fileId++, file.logicalName, fs::absolute(file.finalPath),
                         file.type == backup::FileType::Log});
    if (auto existing = catalog.find(journal.database)) {
        catalog.invalidateHandles(existing->dbid);
        catalog.bringOnlineWithFiles(existing->dbid, std::move(files));
    } else {
        catalog.addDatabase(journal.database, std::move(files));
    }
}

void setStateIfPresent(storage::Catalog& catalog, const std::string& database, bool online) {
    if (auto existing = catalog.find(database))
        catalog.setState(existing->dbid,
                         online ? storage::DatabaseState::Online : storage::DatabaseState::Offline);
}

// A file to be restored onto a drive or share the server does not have.
[[noreturn]] void unreachableTarget(const std::string& logicalName, const GivenPath& target,
                                    msg::Operation operation) {
    throw SqlError{{msg::directoryLookupFailed(target.shown, target.host.unreachable->withNumber()),
                    msg::cannotRestoreFileTo(logicalName, target.shown),
                    msg::restorePlanningProblems(), msg::terminatingAbnormally(operation)}};
}

// The backup's files with the place each goes to: MOVE's target, else where it was.
std::vector<RestoredFile> planFiles(const RestoreRequest& request,
                                    const backup::BackupSetHeader& header,
                                    const engine::ServerPaths& paths, msg::Operation operation) {
    for (const auto& move : request.moves) {
        bool known = std::any_of(header.files.begin(), header.files.end(), [&](auto& f) {
            return storage::equalText(f.logicalName, move.logicalName);
        });
        if (!known)
            throw SqlError{{msg::logicalFileNotInBackup(move.logicalName, request.database),
                            msg::terminatingAbnormally(operation)}};
    }
    std::vector<RestoredFile> files;
    for (const auto& entry : header.files) {
        GivenPath target = givenPath(paths, entry.physicalName);
        for (const auto& move : request.moves)
            if (storage::equalText(entry.logicalName, move.logicalName))
                target = move.target;
        if (target.host.unreachable)
            unreachableTarget(entry.logicalName, target, operation);
        for (const auto& earlier : files)
            if (samePath(earlier.finalPath, target.file()))
                throw SqlError{
                    {msg::fileClaimedTwice(target.shown, earlier.logicalName, entry.logicalName),
                     msg::terminatingAbnormally(operation)}};
        files.push_back({entry.type, entry.logicalName, fs::absolute(target.file())});
    }
    return files;
}

void checkTargets(MaintenanceContext& context, const RestoreRequest& request,
                  const backup::BackupSetHeader& header,
                  const std::optional<storage::DatabaseInfo>& existing,
                  const std::vector<RestoredFile>& files, msg::Operation operation) {
    auto fail = [&](SqlMessage message) {
        throw SqlError{{std::move(message), msg::terminatingAbnormally(operation)}};
    };
    if (existing && !request.replace && !storage::equalText(header.databaseName, existing->name))
        fail(msg::backupOfAnotherDatabase(existing->name));
    for (const auto& file : files) {
        if (auto user =
                databaseUsingFile(context.catalog, file.finalPath, existing ? existing->dbid : 0))
            fail(msg::fileUsedByDatabase(context.paths.toServer(file.finalPath), user->name));
        // A folder where a file should go would stop the restore only once it had begun
        // replacing files.
        std::error_code ignored;
        if (fs::is_directory(file.finalPath, ignored))
            throw SqlError{{msg::fileExists(context.paths.toServer(file.finalPath)),
                            msg::restorePlanningProblems(), msg::terminatingAbnormally(operation)}};
    }
    if (!existing)
        return;
    if (storage::equalText(context.session.currentDatabase(), existing->name))
        fail(msg::inUseByThisSession(existing->name));
    if (!context.othersUsing(existing->name).empty())
        fail(msg::exclusiveAccessRefused());
}

// Express refuses a database whose data files would be larger than its licence allows.
void checkSizeLimit(const RestoreRequest& request, const backup::BackupSetHeader& header,
                    msg::Operation operation) {
    if (!request.sizeLimit)
        return;
    std::uint64_t dataBytes = 0;
    for (const auto& file : header.files)
        if (file.type == backup::FileType::Data)
            dataBytes += file.size;
    if (dataBytes > static_cast<std::uint64_t>(request.sizeLimit->bytes))
        throw SqlError{{msg::licensedSizeExceeded(request.sizeLimit->licensedMb),
                        msg::terminatingAbnormally(operation)}};
}

void removeReplacedFiles(const std::optional<storage::DatabaseInfo>& existing,
                         const std::vector<RestoredFile>& files) {
    if (!existing)
        return;
    for (const auto& old : existing->files) {
        bool reused = std::any_of(files.begin(), files.end(),
                                  [&](auto& f) { return samePath(f.finalPath, old.path); });
        std::error_code ignored;
        if (!reused)
            fs::remove(old.path, ignored);
    }
}

// Until it is kept, puts back what staging changed: the staged files, the database's state
// and the journal.
class StagingUndo {
public:
    StagingUndo(storage::Catalog& catalog, const RestoreJournal& journal, const fs::path& path)
        : catalog_(catalog), journal_(journal), path_(path) {}
    ~StagingUndo() {
        if (kept_)
            return;
        removeStagedFiles(journal_.files);
        setStateIfPresent(catalog_, journal_.database, journal_.databaseWasOnline);
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    StagingUndo(const StagingUndo&) = delete;
    StagingUndo& operator=(const StagingUndo&) = delete;
    void keep() { kept_ = true; }

private:
    storage::Catalog& catalog_;
    const RestoreJournal& journal_;
    const fs::path& path_;
    bool kept_ = false;
};

// Writes the journal, takes the database offline and writes the files beside their final
// places. On failure everything is as before and SqlError says why.
void stage(MaintenanceContext& context, const RestoreRequest& request, OpenedSet& opened,
           const std::optional<storage::DatabaseInfo>& existing, const RestoreJournal& journal,
           const fs::path& journalPath) {
    const auto operation = msg::Operation::RestoreDatabase;
    try {
        StagingUndo undo(context.catalog, journal, journalPath);
        journal.write(journalPath);
        if (existing) {
            // Offline keeps new sessions out while the files are replaced.
            context.catalog.setState(existing->dbid, storage::DatabaseState::Offline);
            if (!context.othersUsing(existing->name).empty())
                throw SqlError{
                    {msg::exclusiveAccessRefused(), msg::terminatingAbnormally(operation)}};
            context.waitForKilledToLeave(existing->name);
        }
        ProgressReport progress(
            request.stats, opened.set.header.totalBytes(),
            [&](const SqlMessage& message) { context.infoNow(message); },
            context.session.progress());
        stageRestoredFiles(*opened.reader, opened.set, journal.files, progress);
        undo.keep();
    } catch (const BackupError& error) {
        throw SqlError{
            backupFailureMessages(error, request.disk, operation, opened.set.header.databaseName)};
    } catch (const StagingFileError& error) {
        throw SqlError{
            {msg::directoryLookupFailed(context.paths.toServer(error.finalPath),
                                        osErrorFor(error.osError, error.finalPath).withNumber()),
             msg::terminatingAbnormally(operation)}};
    }
}

// From here a crash is finished by recoverInterruptedRestores: the journal says Committing.
void commit(storage::Catalog& catalog, const std::optional<storage::DatabaseInfo>& existing,
            RestoreJournal& journal, const fs::path& journalPath) {
    journal.state = RestoreJournal::State::Committing;
    journal.write(journalPath);
    ReplacedFiles replaced;
    for (const auto& file : journal.files)
        replaced.hold(file.finalPath);
    if (existing)
        for (const auto& old : existing->files)
            replaced.hold(old.path);
    moveStagedFilesIntoPlace(journal.files);
    applyToCatalog(catalog, journal);
    removeReplacedFiles(existing, journal.files);
    fs::remove(journalPath);
    replaced.releaseInBackground();
}

// What msdb's history records of a restore just committed.
CompletedRestore restoredSet(const MaintenanceContext& context, const RestoreRequest& request,
                             const OpenedSet& opened, const RestoreJournal& journal) {
    std::uint64_t setBytes = 0;
    try {
        for (const auto& listed : opened.reader->listSets())
            if (listed.location.number == request.fileNumber)
                setBytes = listed.length;
    } catch (const BackupError&) {
        // The set was read whole a moment ago; its size only goes into the history.
    }
    CompletedRestore restore{{opened.set.header, request.fileNumber, setBytes, request.disk.shown},
                             journal.database,
                             request.replace,
                             {}};
    for (const auto& file : journal.files)
        restore.files.push_back(context.paths.toServer(file.finalPath));
    return restore;
}

} // namespace

void runVerifyOnly(MaintenanceContext& context, const VerifyRequest& request) {
    const auto operation = msg::Operation::VerifyDatabase;
    OpenedSet opened = openSet(request.disk, request.fileNumber, operation);
    engine::RequestProgress& shown = context.session.progress();
    shown.start(opened.set.header.totalBytes());
    try {
        opened.reader->verifySet(opened.set, [&](std::uint64_t bytes) {
            if (context.session.cancelRequested())
                throw StatementCancelled{};
            shown.advance(bytes);
        });
    } catch (const BackupError& error) {
        throw SqlError{
            backupFailureMessages(error, request.disk, operation, opened.set.header.databaseName)};
    }
    context.info(msg::backupSetValid(request.fileNumber));
}

void runFileListOnly(MaintenanceContext& context, const VerifyRequest& request) {
    OpenedSet opened = openSet(request.disk, request.fileNumber, msg::Operation::RestoreFileList);
    context.sink.columns(fileListColumns());
    std::int64_t fileId = 1;
    for (const auto& file : opened.set.header.files)
        context.sink.row(fileListRow(file, fileId++, opened.set.header.setId));
}

void runRestore(MaintenanceContext& context, const RestoreRequest& request) {
    const auto operation = msg::Operation::RestoreDatabase;
    if (request.database.empty())
        throw SqlError{{msg::emptyName()}};
    auto started = std::chrono::steady_clock::now();
    std::lock_guard changes(context.catalogChanges);
    OpenedSet opened = openSet(request.disk, request.fileNumber, operation);
    const auto& header = opened.set.header;
    auto existing = context.catalog.find(request.database);
    auto files = planFiles(request, header, context.paths, operation);
    checkTargets(context, request, header, existing, files, operation);
    checkSizeLimit(request, header, operation);

    RestoreJournal journal{RestoreJournal::State::Staging,
                           existing ? existing->name : request.database,
                           !existing || existing->state == storage::DatabaseState::Online, files};
    const fs::path journalPath = newJournalPath(context.catalog.dataDirectory());
    stage(context, request, opened, existing, journal, journalPath);
    try {
        commit(context.catalog, existing, journal, journalPath);
    } catch (const BackupError& error) {
        // The journal stays: the next start finishes putting the files in place.
        const fs::path& where = journal.files.front().finalPath;
        throw SqlError{{msg::writeFailed(context.paths.toServer(where),
                                         osErrorFor(error.osError(), where).withNumber()),
                        msg::terminatingAbnormally(operation)}};
    }

    recordRestore(context, restoredSet(context, request, opened, journal));
    std::int64_t total = 0;
    for (std::size_t i = 0; i < header.files.size(); ++i) {
        std::int64_t pages = pagesOf(header.files[i].size);
        total += pages;
        context.info(msg::pagesProcessed(pages, journal.database, header.files[i].logicalName,
                                         request.fileNumber));
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    context.info(msg::successfullyProcessed(operation, total, seconds));
}

namespace {

// A journal in place: a commit is carried to its end, a staging is undone.
void finishInterruptedRestore(storage::Catalog& catalog, const fs::path& path) {
    auto journal = RestoreJournal::read(path);
    if (!journal)
        return;
    if (journal->state == RestoreJournal::State::Committing) {
        moveStagedFilesIntoPlace(journal->files);
        applyToCatalog(catalog, *journal);
    } else {
        removeStagedFiles(journal->files);
        setStateIfPresent(catalog, journal->database, journal->databaseWasOnline);
    }
}

} // namespace

void recoverInterruptedRestores(storage::Catalog& catalog) {
    std::error_code ignored;
    const std::string temporarySuffix = std::string(kJournalSuffix) + ".tmp";
    for (const auto& entry : fs::directory_iterator(catalog.dataDirectory(), ignored)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with(kJournalPrefix))
            continue;
        if (name.ends_with(temporarySuffix)) {
            fs::remove(entry.path(), ignored); // a journal never put in place
            continue;
        }
        if (!name.ends_with(kJournalSuffix))
            continue;
        try {
            finishInterruptedRestore(catalog, entry.path());
        } catch (const BackupError& error) {
            // One restore that cannot be finished must not keep the server from starting: its
            // database stays as the catalog has it, and the journal is kept for another try.
            std::fprintf(stderr,
                         "sqlserver-standin: the interrupted restore in %s could not be finished "
                         "now: %s\n",
                         entry.path().c_str(), error.what());
            continue;
        }
        fs::remove(entry.path(), ignored);
    }
}

} // namespace standin::maintenance
