// SIGKILL of the stand-in in the middle of a backup and of a restore: afterwards each
// database is as it was before the statement or as after it, and a cut-off backup set never
// passes verification.
#include "OdbcTestClient.h"
#include "StandinProcess.h"
#include "storage/PageChecksumVfs.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

namespace {

using testsupport::OdbcTestClient;
using testsupport::StandinProcess;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        admin_ = std::make_unique<OdbcTestClient>(server_.odbcConnectionString());
        admin_->exec("create database big");
        admin_->exec("use big");
        admin_->exec("create table items (id int, name nvarchar(4000))");
        admin_->exec("use master");
        data_ = server_.dataDir() / "big.mdf";
        fillWhileOffline(kRows);
    }

    // Writes the rows straight into the data file while the server has it closed: far faster
    // than inserting 100 MB through the protocol.
    void fillWhileOffline(int rows) {
        admin_->exec("ALTER DATABASE [big] SET OFFLINE WITH ROLLBACK IMMEDIATE");
        standin::storage::installPageChecksums(); // pages written here carry checksums too
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(data_.c_str(), &db), SQLITE_OK);
        std::string sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                          "i < " +
                          std::to_string(rows) +
                          ") INSERT INTO items SELECT i, hex(randomblob(2000)) FROM n";
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
        admin_->exec("ALTER DATABASE [big] SET ONLINE");
    }

    long rowCount() { return std::stol(admin_->scalar("select count(*) from big..items")); }

    // Runs the statement on its own connection and kills the server once `file` has grown
    // past a few megabytes, that is in the middle of the statement's work.
    void killDuring(const std::string& statement, const fs::path& file) {
        std::thread runner([&] {
            try {
                OdbcTestClient client(server_.odbcConnectionString());
                client.run(statement);
            } catch (const std::exception&) {
                // The connection dies with the server.
            }
        });
        std::error_code ignored;
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline &&
               !(fs::exists(file, ignored) && fs::file_size(file, ignored) > (4u << 20)))
            std::this_thread::sleep_for(1ms);
        bool started = fs::exists(file, ignored) && fs::file_size(file, ignored) > (4u << 20);
        server_.kill();
        runner.join();
        admin_.reset();
        server_.restart();
        admin_ = std::make_unique<OdbcTestClient>(server_.odbcConnectionString());
        ASSERT_TRUE(started) << statement << " never wrote " << file;
    }

    static constexpr int kRows = 25'000; // about 100 MB

    StandinProcess server_;
    std::unique_ptr<OdbcTestClient> admin_;
    fs::path data_;
};

TEST_F(CrashTest, KilledBackupLeavesTheDatabaseAndNoValidSet) {
    const fs::path bak = server_.dataDir() / "big.bak";
    killDuring("backup database [big] to disk='" + bak.string() + "'", bak);

    auto verify = admin_->run("RESTORE VERIFYONLY FROM DISK ='" + bak.string() + "'");
    EXPECT_FALSE(verify.succeeded);
    auto numbers = verify.nativeErrors();
    auto has = [&](int n) {
        return std::find(numbers.begin(), numbers.end(), n) != numbers.end();
    };
    EXPECT_TRUE(has(3013));
    EXPECT_TRUE(has(3203) || has(3256)); // cut inside a block, or after one
    EXPECT_EQ(rowCount(), kRows);
    EXPECT_TRUE(admin_->run("dbcc checkdb('big')").succeeded);
    // The cut-off set blocks appending until the media is formatted again.
    EXPECT_FALSE(admin_->run("backup database [big] to disk='" + bak.string() + "'").succeeded);
    EXPECT_TRUE(
        admin_->run("backup database [big] to disk='" + bak.string() + "' with format").succeeded);
}

TEST_F(CrashTest, KilledRestoreLeavesTheDatabaseAsBeforeOrAsAfter) {
    const fs::path bak = server_.dataDir() / "big.bak";
    admin_->exec("backup database [big] to disk='" + bak.string() + "'");
    fillWhileOffline(1000); // the database now differs from its backup
    const long before = rowCount();
    ASSERT_EQ(before, kRows + 1000);

    admin_->exec("ALTER DATABASE [big] SET OFFLINE WITH ROLLBACK IMMEDIATE");
    const fs::path log = server_.dataDir() / "big_log.ldf";
    killDuring("RESTORE DATABASE [big] FROM DISK = '" + bak.string() + "' WITH MOVE 'big' TO '" +
                   data_.string() + "', MOVE 'big_log' TO '" + log.string() + "', REPLACE",
               fs::path(data_.string() + ".restoring"));

    ASSERT_TRUE(admin_->run("ALTER DATABASE [big] SET ONLINE").succeeded);
    long after = rowCount();
    EXPECT_TRUE(after == before || after == kRows) << after;
    EXPECT_TRUE(admin_->run("dbcc checkdb('big')").succeeded);
    for (const auto& entry : fs::directory_iterator(server_.dataDir())) {
        EXPECT_EQ(entry.path().string().find(".restoring"), std::string::npos) << entry.path();
        EXPECT_EQ(entry.path().string().find(".journal"), std::string::npos) << entry.path();
    }
    // And a restore run to its end still works.
    admin_->exec("ALTER DATABASE [big] SET OFFLINE WITH ROLLBACK IMMEDIATE");
    EXPECT_TRUE(
        admin_->run("RESTORE DATABASE [big] FROM DISK = '" + bak.string() + "' WITH REPLACE")
            .succeeded);
    EXPECT_EQ(rowCount(), kRows);
}

} // namespace
