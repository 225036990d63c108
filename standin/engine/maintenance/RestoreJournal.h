#pragma once

#include "backup/BackupSetHeader.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace standin::maintenance {

// A file a restore puts in place: written first under a temporary name beside its final one.
struct RestoredFile {
    backup::FileType type = backup::FileType::Data;
    std::string logicalName;
    std::filesystem::path finalPath;

    std::filesystem::path stagingPath() const;
};

// The record a restore keeps in the data folder while it runs, so that a restart after a
// crash either removes its half-written files (Staging) or finishes putting the complete
// ones in place (Committing). Written atomically (temporary file, sync, rename).
struct RestoreJournal {
    enum class State : std::uint8_t { Staging = 1, Committing = 2 };
    State state = State::Staging;
    std::string database;
    bool databaseWasOnline = true; // put back when a staging restore is abandoned
    std::vector<RestoredFile> files;

    void write(const std::filesystem::path& path) const;
    // nullopt when the record is damaged (a crash while it was first written).
    static std::optional<RestoreJournal> read(const std::filesystem::path& path);
};

// Moves the staged files onto their final names; repeating it after a crash is harmless.
// A data file's leftover SQLite rollback journal belongs to the old contents and goes first.
void moveStagedFilesIntoPlace(const std::vector<RestoredFile>& files);

// Removes staged files that exist.
void removeStagedFiles(const std::vector<RestoredFile>& files);

} // namespace standin::maintenance
