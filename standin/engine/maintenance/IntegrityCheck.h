#pragma once

#include "common/SqlMessage.h"
#include "engine/session/RequestProgress.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace standin::maintenance {

struct TableCount {
    std::string name;
    std::int64_t rows = 0;
    std::int64_t pages = 0; // SQL Server's 8 KB pages, as BACKUP counts them
};

// Errors found in one user table (its own pages or its indexes').
struct DamagedTable {
    std::string name;
    int objectId = 0;
    int allocationErrors = 0;
    int consistencyErrors = 0;
};

// What checking a database's two files found.
struct IntegrityReport {
    std::vector<SqlMessage> errors; // in the order found
    int allocationErrors = 0;       // file headers, pairing, pages that cannot be read
    int consistencyErrors = 0;      // damage inside the tables and indexes
    std::vector<TableCount> tables; // user tables, when they could be counted
    std::vector<DamagedTable> damagedTables;

    bool sound() const { return errors.empty(); }
    // The errors that no table can be named for.
    int unattributedAllocationErrors() const;
    int unattributedConsistencyErrors() const;
};

// Who watches a check: it tells `progress` the pages it has been through (each page three
// times: mapping, checksums, b-trees), and stops with StatementCancelled once `cancelled`
// says so.
struct CheckWatch {
    engine::RequestProgress* progress = nullptr;
    std::function<bool()> cancelled;
};

// Checks the data file (its header, its size against the header's page count, SQLite's
// integrity check of every b-tree) and the log file (its header, its pairing with the data
// file) under one read snapshot. Never throws for damage: damage is what it reports.
IntegrityReport checkDatabaseFiles(const std::filesystem::path& dataFile,
                                   const std::filesystem::path& logFile,
                                   const CheckWatch& watch = {});

} // namespace standin::maintenance
