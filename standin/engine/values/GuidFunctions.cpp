#include "common/GuidText.h"
#include "engine/values/ScalarFunctions.h"
#include "engine/values/SqliteFunctions.h"

#include <array>
#include <cstring>
#include <mutex>
#include <random>
#include <sqlite3.h>

namespace standin::engine {

namespace {

std::uint64_t randomBits() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    return random();
}

// NEWID(): a random (version 4) uniqueidentifier, as SQL Server writes it.
void newId(sqlite3_context* context, int, sqlite3_value**) {
    setFunctionResult(context, Value{randomGuidText()});
}

// NEWSEQUENTIALID(): each value greater, in SQL Server's order of GUIDs, than every one
// before it in this process. The last eight bytes (the most significant) stay as drawn at
// the start, version 1 as SQL Server's; the first six count up, byte 3 fastest, as SQL
// Server's values change first in their leading digits.
class SequentialIds {
public:
    SequentialIds() {
        const std::uint64_t high = randomBits(), low = randomBits();
        std::memcpy(bytes_.data(), &high, 8);
        std::memcpy(bytes_.data() + 8, &low, 8);
        bytes_[7] = static_cast<std::uint8_t>((bytes_[7] & 0x0F) | 0x10);
        bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);
        bytes_[4] &= 0x7F; // room to count before the counter would run out
    }

    std::string next() {
        std::lock_guard lock(mutex_);
        for (std::size_t at : {3, 2, 1, 0, 5, 4})
            if (++bytes_[at] != 0)
                break;
        return guidTextOfBytes(bytes_);
    }

private:
    std::mutex mutex_;
    std::array<std::uint8_t, 16> bytes_{};
};

void newSequentialId(sqlite3_context* context, int, sqlite3_value**) {
    static SequentialIds ids;
    setFunctionResult(context, Value{ids.next()});
}

// Text that is no GUID (none is stored as one) sorts after GUIDs, by its bytes.
int compareGuidTexts(void*, int lengthA, const void* a, int lengthB, const void* b) {
    const std::string_view left(static_cast<const char*>(a), static_cast<std::size_t>(lengthA));
    const std::string_view right(static_cast<const char*>(b), static_cast<std::size_t>(lengthB));
    const bool leftGuid = parseGuidText(left) == left, rightGuid = parseGuidText(right) == right;
    if (leftGuid && rightGuid)
        return compareGuids(left, right);
    if (leftGuid != rightGuid)
        return leftGuid ? -1 : 1;
    return left.compare(right);
}

} // namespace

void registerGuidFunctions(sqlite3* db) {
    // Innocuous: a column's DEFAULT calls them, which SQLite allows only such functions.
    const int flags = SQLITE_UTF8 | SQLITE_INNOCUOUS;
    sqlite3_create_function(db, "tsql_newid", 0, flags, nullptr, newId, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_newsequentialid", 0, flags, nullptr, newSequentialId, nullptr,
                            nullptr);
    sqlite3_create_collation(db, kGuidCollation, SQLITE_UTF8, nullptr, compareGuidTexts);
}

} // namespace standin::engine
