#include "EngineFixture.h"
#include "TestFiles.h"
#include "storage/PasswordHash.h"

namespace standin::testing {
namespace {

namespace fs = std::filesystem;

std::string startupError(const fs::path& dir, const std::optional<std::string>& saPassword) {
    try {
        Engine::open(dir, saPassword);
    } catch (const StartupError& error) {
        return error.what();
    }
    return "";
}

TEST(StartupTest, RefusesWithOneLineWhenMasterCannotBeUsed) {
    {
        TempDir dir;
        EXPECT_NE(startupError(dir.path, std::nullopt).find("MSSQL_SA_PASSWORD"),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(dir.path / "master.mdf"));
    }
    const std::string password = "Startup-1";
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
        Engine::open(dir.path, password).reset();
        fs::copy_file(dir.path / "modellog.ldf", dir.path / "model.ldf.copy");
        damage.apply(dir.path);
        std::string error = startupError(dir.path, password);
        EXPECT_NE(error.find(damage.mentions), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(StartupTest, AWeakSaPasswordIsRefusedAtFirstStart) {
    struct Case {
        const char* password;
        bool strong;
    } cases[] = {
        {"a", false},         {"Abcdef1", false},        {"abcdefgh12", false},
        {"ABCD-EFGH", false}, {"Abcdefg1", true},        {"abcdefg-1", true},
        {"ABC1-2345", true},  {"口令口令口令-1a", true}, {"口令口令口令口令", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        TempDir dir;
        std::string error = startupError(dir.path, std::string(c.password));
        if (c.strong) {
            EXPECT_EQ(error, "");
            continue;
        }
        EXPECT_NE(error.find("MSSQL_SA_PASSWORD is too weak"), std::string::npos) << error;
        EXPECT_NE(error.find("at least 8 characters"), std::string::npos) << error;
        if (std::string_view(c.password).size() > 3) {
            EXPECT_EQ(error.find(c.password), std::string::npos) << "the password is shown";
        }
        EXPECT_FALSE(fs::exists(dir.path / "master.mdf"));
    }
}

TEST(StartupTest, ThePasswordIsKeptOnlyAsASaltedHash) {
    TempDir dir;
    auto engine = Engine::open(dir.path, "Very-Secret-Passw0rd");
    for (const auto& entry : fs::recursive_directory_iterator(dir.path))
        if (entry.is_regular_file()) {
            EXPECT_EQ(readAll(entry.path()).find("Very-Secret-Passw0rd"), std::string::npos)
                << entry.path();
        }
    auto a = storage::PasswordHash::create("same");
    auto b = storage::PasswordHash::create("same");
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.hash, b.hash);
    EXPECT_GE(a.iterations, 100'000);
    EXPECT_TRUE(a.matches("same"));
    EXPECT_FALSE(a.matches("Same"));
    EXPECT_FALSE(a.matches(""));
}

} // namespace
} // namespace standin::testing
