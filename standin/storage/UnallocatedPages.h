#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace standin::storage {

// The pages of a data file that belong to nothing: SQLite's lock-byte page, the one holding
// byte offset 1 GiB, and the leaves of the freelist. SQLite may never write either kind (it
// never touches the lock-byte page, and drops the writes of a page it frees in the
// transaction that added it), so on disk they hold stale bytes or the zeros of a hole, and no
// page checksum. Every other page carries one. See docs/data-file-format.md.
class UnallocatedPages {
public:
    // Reads page `number` (from 1) into `page`; false when the file ends first.
    using ReadPage = std::function<bool(std::uint64_t number, unsigned char* page)>;

    // Follows the freelist that `firstPage`'s header names through its trunk pages. Only a
    // trunk whose own checksum matches is believed: a damaged one ends the walk, and the
    // leaves it would list count as allocated, so their damage is still found.
    UnallocatedPages(const unsigned char* firstPage, std::uint32_t pageSize,
                     std::uint64_t pageCount, const ReadPage& read);

    bool contains(std::uint64_t page) const;

private:
    void followFreelist(const unsigned char* firstPage, const ReadPage& read);
    bool addLeaves(const unsigned char* trunk);

    std::uint32_t pageSize_;
    std::uint64_t pageCount_;
    std::uint64_t lockBytePage_;
    std::vector<bool> freeLeaves_; // indexed by page number
};

} // namespace standin::storage
