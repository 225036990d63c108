#include "EngineFixture.h"
#include "engine/SqliteFunctions.h"
#include "engine/ValueConversion.h"
#include "storage/DatabaseFiles.h"
#include "storage/LogFileFormat.h"
#include "storage/PasswordHash.h"
#include "storage/TextCollation.h"

#include <fstream>
#include <iterator>

namespace standin::testing {
namespace {

namespace fs = std::filesystem;
using storage::DatabaseFileError;

// A fresh folder, removed afterwards.
class TempDir {
public:
    TempDir() : path(makeDataDir()) {}
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void flipByte(const fs::path& path, size_t offset) {
    std::string bytes = readAll(path);
    bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0x5A);
    writeAll(path, bytes);
}

std::string startupError(const fs::path& dir) {
    try {
        Engine::open(dir);
    } catch (const StartupError& error) {
        return error.what();
    }
    return "";
}

TEST(StartupTest, RefusesWithOneLineWhenMasterCannotBeUsed) {
    {
        TempDir dir;
        unsetenv("MSSQL_SA_PASSWORD");
        EXPECT_NE(startupError(dir.path).find("MSSQL_SA_PASSWORD"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir.path / "master.mdf"));
    }
    setenv("MSSQL_SA_PASSWORD", "Startup-1", 1);
    struct Damage {
        const char* name;
        void (*apply)(const fs::path& dir);
        const char* mentions;
    };
    const Damage damages[] = {
        {"master.mdf overwritten",
         [](const fs::path& d) { writeAll(d / "master.mdf", std::string(8192, 'x')); }, "master"},
        {"mastlog.ldf missing", [](const fs::path& d) { fs::remove(d / "mastlog.ldf"); },
         "mastlog.ldf"},
        {"mastlog.ldf of another database",
         [](const fs::path& d) {
             fs::copy_file(d / "model.ldf.copy", d / "mastlog.ldf",
                           fs::copy_options::overwrite_existing);
         },
         "does not belong"},
        {"mastlog.ldf header changed", [](const fs::path& d) { flipByte(d / "mastlog.ldf", 40); },
         "checksum"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        TempDir dir;
        Engine::open(dir.path).reset();
        fs::copy_file(dir.path / "modellog.ldf", dir.path / "model.ldf.copy");
        damage.apply(dir.path);
        std::string error = startupError(dir.path);
        EXPECT_NE(error.find(damage.mentions), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(StartupTest, ThePasswordIsKeptOnlyAsASaltedHash) {
    TempDir dir;
    setenv("MSSQL_SA_PASSWORD", "Very-Secret-Passw0rd", 1);
    auto engine = Engine::open(dir.path);
    for (const auto& entry : fs::directory_iterator(dir.path))
        EXPECT_EQ(readAll(entry.path()).find("Very-Secret-Passw0rd"), std::string::npos)
            << entry.path();
    auto a = storage::PasswordHash::create("same");
    auto b = storage::PasswordHash::create("same");
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.hash, b.hash);
    EXPECT_GE(a.iterations, 100'000);
    EXPECT_TRUE(a.matches("same"));
    EXPECT_FALSE(a.matches("Same"));
    EXPECT_FALSE(a.matches(""));
}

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

TEST(TextRulesTest, LikeFollowsTsqlWildcards) {
    struct Case {
        const char* value;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"tvx_pro", "tvx%", true},
        {"TVX_PRO", "tvx_pro", true},
        {"tvxApro", "tvx[_]pro", false},
        {"tvx_pro", "tvx[_]pro", true},
        {"abc", "a_c", true},
        {"ac", "a_c", false},
        {"abc", "[a-b]bc", true},
        {"cbc", "[a-b]bc", false},
        {"cbc", "[^a-b]bc", true},
        {"中文版本", "%版%", true},
        {"中文", "中_", true},
        {"", "%", true},
        {"abc", "%%c", true},
        {"abcabd", "%ab_", true},
        {"a%c", "a!%c", true},
        {"abc", "a!%c", false},
        {"[x", "[x", true},
        {"x", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " LIKE " + c.pattern);
        EXPECT_EQ(engine::likeMatches(c.value, c.pattern, '!'), c.matches);
    }
}

TEST(TextRulesTest, DateTimeTextsReadAsSqlServerReadsThem) {
    struct Case {
        const char* text;
        const char* canonical; // "" for no date
    };
    const Case cases[] = {
        {"2024-01-02", "2024-01-02 00:00:00.000"},
        {"20240102", "2024-01-02 00:00:00.000"},
        {"2024/01/02 03:04", "2024-01-02 03:04:00.000"},
        {"2024-01-02T03:04:05.1", "2024-01-02 03:04:05.100"},
        {" 2024-01-02 03:04:05.345 ", "2024-01-02 03:04:05.347"},
        {"2024-12-31 23:59:59.999", "2025-01-01 00:00:00.000"},
        {"2023-02-29", ""},
        {"2024-13-01", ""},
        {"1700-01-01", ""},
        {"2024-01-02 24:00", ""},
        {"yesterday", ""},
        {"2024-01-02x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(engine::parseDateTime(c.text).value_or(""), c.canonical);
    }
}

TEST(TextRulesTest, StoredValuesConvertOrFailLikeSqlServer) {
    auto errorOf = [](const Value& value, SqlType type) {
        try {
            engine::convertForColumn(value, type);
        } catch (const SqlError& error) {
            return error.message().number;
        }
        return 0;
    };
    SqlType tinyint{TypeId::TinyInt}, bit{TypeId::Bit}, money{TypeId::Money};
    SqlType decimal{TypeId::Decimal, 0, 5, 2}, varchar3{TypeId::VarChar, 3};
    EXPECT_EQ(engine::convertForColumn(std::string(" 42 "), tinyint), Value(std::int64_t{42}));
    EXPECT_EQ(engine::convertForColumn(std::string("TRUE"), bit), Value(std::int64_t{1}));
    EXPECT_EQ(engine::convertForColumn(2.5, SqlType{TypeId::Int}), Value(std::int64_t{2}));
    EXPECT_EQ(engine::convertForColumn(std::string("12.345"), decimal), Value(12.35));
    EXPECT_EQ(engine::convertForColumn(std::string("ab   "), varchar3), Value(std::string("ab ")));
    EXPECT_EQ(engine::toResultValue(std::int64_t{7}, money), Value(std::string("7.0000")));
    EXPECT_EQ(errorOf(std::int64_t{256}, tinyint), 8115);
    EXPECT_EQ(errorOf(std::string("4x"), tinyint), 245);
    EXPECT_EQ(errorOf(std::string("1e3"), decimal), 8114);
    EXPECT_EQ(errorOf(1000.0, decimal), 8115);
    EXPECT_EQ(errorOf(std::string("abcd"), varchar3), 8152);
    EXPECT_EQ(errorOf(std::string("中文字符"), varchar3), 8152);
    EXPECT_EQ(errorOf(std::string("中文字"), varchar3), 0);
    EXPECT_EQ(errorOf(std::string("x"), money), 235);
}

} // namespace
} // namespace standin::testing
