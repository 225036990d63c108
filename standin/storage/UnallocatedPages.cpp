#include "storage/UnallocatedPages.h"

#include "storage/PageChecksumVfs.h"
#include "storage/SqliteFileFormat.h"

#include <algorithm>

namespace standin::storage {

namespace sf = sqlitefile;

UnallocatedPages::UnallocatedPages(const unsigned char* firstPage, std::uint32_t pageSize,
                                   std::uint64_t pageCount, const ReadPage& read)
    : pageSize_(pageSize), pageCount_(pageCount), lockBytePage_(sf::kLockByteOffset / pageSize + 1),
      freeLeaves_(pageCount + 1, false) {
    followFreelist(firstPage, read);
}

bool UnallocatedPages::contains(std::uint64_t page) const {
    return page == lockBytePage_ || (page < freeLeaves_.size() && freeLeaves_[page]);
}

void UnallocatedPages::followFreelist(const unsigned char* firstPage, const ReadPage& read) {
    auto trunk = sf::loadBigEndian<std::uint32_t>(firstPage + sf::kFirstTrunkOffset);
    // Each trunk is a free page itself: a list that loops ends after as many trunks as the
    // header counts free pages, or as the file has pages.
    const std::uint64_t mostTrunks = std::min<std::uint64_t>(
        sf::loadBigEndian<std::uint32_t>(firstPage + sf::kFreePagesOffset), pageCount_);
    std::vector<unsigned char> page(pageSize_);
    for (std::uint64_t walked = 0; trunk >= 2 && trunk <= pageCount_ && walked < mostTrunks;
         ++walked) {
        if (!read(trunk, page.data()) || !pageChecksumMatches(page.data(), pageSize_) ||
            !addLeaves(page.data()))
            return;
        trunk = sf::loadBigEndian<std::uint32_t>(page.data() + sf::kNextTrunkOffset);
    }
}

// False when the trunk lists more leaves than it has room for.
bool UnallocatedPages::addLeaves(const unsigned char* trunk) {
    const std::uint32_t usable = pageSize_ - kPageChecksumBytes;
    auto leaves = sf::loadBigEndian<std::uint32_t>(trunk + sf::kLeafCountOffset);
    if (leaves > (usable - sf::kLeavesOffset) / 4)
        return false;
    for (std::uint32_t i = 0; i < leaves; ++i) {
        auto leaf = sf::loadBigEndian<std::uint32_t>(trunk + sf::kLeavesOffset + 4 * i);
        if (leaf >= 2 && leaf <= pageCount_)
            freeLeaves_[leaf] = true;
    }
    return true;
}

} // namespace standin::storage
