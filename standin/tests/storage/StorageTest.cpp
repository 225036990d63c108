#include "TestFiles.h"
#include "storage/DatabaseFiles.h"
#include "storage/LogFileFormat.h"
#include "storage/TextCollation.h"

#include <gtest/gtest.h>
#include <optional>

namespace standin::testing {
namespace {

namespace fs = std::filesystem;
using storage::DatabaseFileError;

TEST(LogFileTest, PairsOnlyWithItsOwnDataFile) {
    TempDir dir;
    auto identityA = storage::DatabaseIdentity::fresh("a", "a_log");
    auto identityB = storage::DatabaseIdentity::fresh("b", "b_log");
    storage::createDatabaseFiles(dir.path / "a.mdf", dir.path / "a_log.ldf", identityA);
    storage::createDatabaseFiles(dir.path / "b.mdf", dir.path / "b_log.ldf", identityB);
    EXPECT_EQ(fs::file_size(dir.path / "a_log.ldf"), storage::logfile::kFileSize);

    auto dataA = storage::readDataFileIdentity(dir.path / "a.mdf");
    EXPECT_EQ(dataA.databaseId, identityA.databaseId);
    EXPECT_EQ(dataA.logLogicalName, "a_log");
    EXPECT_TRUE(storage::filesBelongTogether(dataA, storage::readLogFile(dir.path / "a_log.ldf")));
    EXPECT_FALSE(storage::filesBelongTogether(dataA, storage::readLogFile(dir.path / "b_log.ldf")));
    // Same id, another logical name: still not this database's log.
    auto renamed = identityA;
    renamed.logLogicalName = "other";
    EXPECT_FALSE(storage::filesBelongTogether(dataA, renamed));

    EXPECT_THROW(storage::createDatabaseFiles(dir.path / "a.mdf", dir.path / "c.ldf", identityA),
                 DatabaseFileError); // never takes over an existing file

    auto kindOf = [](auto read) -> std::optional<DatabaseFileError::Kind> {
        try {
            read();
        } catch (const DatabaseFileError& error) {
            return error.kind();
        }
        return std::nullopt;
    };
    flipByte(dir.path / "b_log.ldf", storage::logfile::kDataNameOffset);
    EXPECT_EQ(kindOf([&] { storage::readLogFile(dir.path / "b_log.ldf"); }),
              DatabaseFileError::Kind::Damaged);
    EXPECT_EQ(kindOf([&] { storage::readLogFile(dir.path / "a.mdf"); }),
              DatabaseFileError::Kind::NotLogFile);
    EXPECT_EQ(kindOf([&] { storage::readLogFile(dir.path / "none.ldf"); }),
              DatabaseFileError::Kind::CannotOpen);
    EXPECT_EQ(kindOf([&] { storage::readDataFileIdentity(dir.path / "a_log.ldf"); }),
              DatabaseFileError::Kind::NotDataFile);
    writeAll(dir.path / "short.ldf", std::string(storage::logfile::kMagic, 8));
    EXPECT_EQ(kindOf([&] { storage::readLogFile(dir.path / "short.ldf"); }),
              DatabaseFileError::Kind::NotLogFile);
}

TEST(TextRulesTest, CollationIgnoresCaseAndTrailingBlanks) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"abc", "ABC", 0},     {"abc  ", "abc", 0},     {"Äpfel", "äPFEL", 0}, {"ŁÓDŹ", "łódź", 0},
        {"ΣΟΦΙΑ", "σοφια", 0}, {"МОСКВА", "москва", 0}, {"ＡＢ", "ａｂ", 0},   {"中文", "中文", 0},
        {"a", "b", -1},        {"B", "a", 1},           {"ab", "a b", 1},      {" a", "a", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        int result = storage::compareText(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
}

} // namespace
} // namespace standin::testing
