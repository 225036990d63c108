#pragma once

#include <cstddef>
#include <optional>

struct sqlite3;

namespace standin::storage {

// Every page SQLite writes to a data file created by the stand-in ends in a checksum, so that
// the integrity check finds any changed byte, not only damage to the b-tree structure. SQLite
// leaves the last kPageChecksumBytes of each page unused (its "reserved bytes"); an SQLite
// VFS layered over the default one fills them on every write of a page. The pages SQLite
// never writes are named by UnallocatedPages. Layout: docs/data-file-format.md.
inline constexpr int kPageChecksumBytes = 8;

// Makes the checksumming VFS SQLite's default. Idempotent and thread-safe; call before
// opening any database.
void installPageChecksums();

// On a new, empty database: reserve room for the checksums before the first page is written.
void reservePageChecksums(sqlite3* db);

// Whether a page of `pageSize` bytes carries a checksum: page 1's header says so for the
// whole file.
bool fileHasPageChecksums(const unsigned char* firstPage);

// Whether the page's stored checksum matches its contents.
bool pageChecksumMatches(const unsigned char* page, std::size_t pageSize);

} // namespace standin::storage
