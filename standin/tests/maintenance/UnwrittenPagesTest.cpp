// Pages SQLite never writes carry no checksum: the lock-byte page of every data file past
// 1 GiB and the freelist leaves of a transaction that freed the pages it added. The check,
// backup, verification, restore, detach and attach of such files, and damage found beside them.
#include "MaintenanceFixture.h"
#include "storage/PageChecksumVfs.h"
#include "storage/SqliteFileFormat.h"

#include <sqlite3.h>

namespace maintenancetest {

StandinProcess* MaintenanceTest::server_ = nullptr;

namespace {

constexpr std::uint64_t kGibibyte = 1ull << 30;
constexpr std::uint64_t kPageSize = 4096;      // SQLite's, as the stand-in creates data files
constexpr std::uint64_t kSqlServerPage = 8192; // the pages messages name
// Where damage goes in a page: text of a row, clear of the page header at its start, of the
// overflow page number that ends a row's cell, and of the checksum.
constexpr std::uint64_t kInPage = kPageSize - 100;

// Rows of about 70 KB of Chinese text, three bytes a character in the file: the server's work
// goes by characters, so this fills the file fastest.
constexpr int kBigRows = 17'000;                  // about 1.1 GiB of data file
constexpr long long kPayloadBytes = 4 * 5800 * 2; // as DATALENGTH counts: two a character
const std::string kPayload = "replicate(cast(N'商品库存' as nvarchar(max)), 5800)";

class UnwrittenPagesTest : public MaintenanceTest {
protected:
    // A database `name` whose data file reaches past 1 GiB, filled through the server by
    // INSERT ... SELECT doubling the rows of table items up to kBigRows.
    fs::path createDatabasePastOneGibibyte(const std::string& name) {
        admin_->exec("create database [" + name + "]");
        auto client = connect(name);
        client->exec("create table items (id int primary key, payload nvarchar(max))");
        client->exec("insert into items values (1, " + kPayload + ")");
        for (int have = 1; have < kBigRows; have *= 2) {
            const std::string next = "id + " + std::to_string(have);
            client->exec("insert into items select " + next + ", payload from items where " + next +
                         " <= " + std::to_string(kBigRows));
        }
        client->exec("use master");
        client.reset();
        waitUntilNobodyUses(name);
        const fs::path data = filesOf(name).at(0);
        EXPECT_GT(fs::file_size(data), kGibibyte + kGibibyte / 16) << "too small to reach past";
        return data;
    }

    // Every row, read back whole: their count, the sum of their ids and of their payloads'
    // lengths.
    std::vector<std::optional<std::string>> readEveryRow(const std::string& database) {
        auto client = connect(database);
        auto rows = client->query("select count(*), sum(cast(id as bigint)), "
                                  "sum(cast(datalength(payload) as bigint)) from items");
        client->exec("use master");
        return rows.at(0);
    }

    void expectSound(const std::string& database) {
        auto check = admin_->run("dbcc checkdb('" + database + "')");
        EXPECT_TRUE(check.succeeded) << database;
        const std::string found =
            "CHECKDB found 0 allocation errors and 0 consistency errors in database '" + database +
            "'.";
        EXPECT_TRUE(mentions(check, found)) << database;
    }

    void detach(const std::string& database) {
        waitUntilNobodyUses(database);
        admin_->exec("EXEC sp_detach_db '" + database + "'");
    }
    void attach(const std::string& database, const fs::path& data) {
        const fs::path log = data.parent_path() / (data.stem().string() + "_log.ldf");
        admin_->exec("EXEC sp_attach_db @dbname = N'" + database + "', @filename1 = N'" +
                     data.string() + "', @filename2 = N'" + log.string() + "'");
    }
};

std::string pageNamed(std::uint64_t fileOffset) {
    return "page (1:" + std::to_string(fileOffset / kSqlServerPage) + ")";
}

TEST_F(UnwrittenPagesTest, DatabasePastOneGibibyteChecksBacksUpAndRestoresWhole) {
    createDatabasePastOneGibibyte("big");
    const std::vector<std::optional<std::string>> everyRow{
        std::to_string(kBigRows), std::to_string(kBigRows * (kBigRows + 1ll) / 2),
        std::to_string(kBigRows * kPayloadBytes)};
    expectSound("big");

    const std::string bak = backupPath("big.db");
    EXPECT_TRUE(admin_->run("backup database [big] to disk = '" + bak + "'").succeeded);
    auto verify = admin_->run("RESTORE VERIFYONLY FROM DISK = '" + bak + "'");
    EXPECT_TRUE(verify.succeeded);
    EXPECT_TRUE(mentions(verify, "The backup set on file 1 is valid."));

    const std::string copy = backupPath("big copy");
    auto restore =
        admin_->run("RESTORE DATABASE [big copy] FROM DISK = '" + bak + "' WITH MOVE 'big' TO '" +
                    copy + ".mdf', MOVE 'big_log' TO '" + copy + "_log.ldf'");
    EXPECT_TRUE(restore.succeeded);
    fs::remove(bak);
    expectSound("big copy");
    EXPECT_EQ(readEveryRow("big copy"), everyRow);

    admin_->exec("drop database [big copy]");
    EXPECT_FALSE(fs::exists(copy + ".mdf"));
}

// Damage on either side of the lock-byte page, and at the file's end, is found by page; the
// same file, mended, attaches and checks sound.
TEST_F(UnwrittenPagesTest, DamagePastOneGibibyteIsFoundByPage) {
    const fs::path data = createDatabasePastOneGibibyte("damaged");
    const std::uint64_t damaged[] = {
        kGibibyte - kPageSize + kInPage,           // the page before the lock-byte page
        kGibibyte + kPageSize + kInPage,           // the page after it
        fs::file_size(data) - kPageSize + kInPage, // the last page
    };
    detach("damaged");
    for (auto offset : damaged)
        flipByte(data, offset);
    attach("damaged", data);

    auto check = admin_->run("dbcc checkdb('damaged')");
    EXPECT_FALSE(check.succeeded);
    EXPECT_TRUE(mentions(check, "consistency errors in table 'items'"));
    EXPECT_TRUE(mentions(check, "CHECKDB found 0 allocation errors and 6 consistency errors in "
                                "database 'damaged'."));
    for (auto offset : damaged)
        EXPECT_TRUE(mentions(check, pageNamed(offset) + ". Test (page checksum matches page "
                                                        "contents) failed."))
            << pageNamed(offset);

    detach("damaged");
    for (auto offset : damaged)
        flipByte(data, offset);
    attach("damaged", data);
    expectSound("damaged");
}

// A transaction that adds pages and frees them again before it commits never writes them:
// the file keeps holes of zeros there, on the freelist. They check sound, while damage to the
// freelist's trunk page, which SQLite does write, is found.
TEST_F(UnwrittenPagesTest, FreedPagesNeverWrittenCheckSoundAndTheirTrunkIsChecked) {
    createDatabase("holes");
    admin_->exec("use holes");
    admin_->exec("create table dropped (id int, payload nvarchar(max))");
    admin_->exec("use master");
    const fs::path data = filesOf("holes").at(0);
    detach("holes");
    {
        standin::storage::installPageChecksums(); // as the server writes pages
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(data.c_str(), &db), SQLITE_OK);
        // As SQLite deletes unless built to zero what it frees (Debian's build does): the
        // pages freed here are neither zeroed nor written.
        const char* sql = "PRAGMA secure_delete = OFF; BEGIN; "
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < 200) INSERT INTO dropped SELECT i, hex(randomblob(3000)) "
                          "FROM n; "
                          "INSERT INTO items SELECT id + 1000, name FROM items; "
                          "DELETE FROM dropped; COMMIT;";
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    std::ifstream in(data, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string zeros(kPageSize, '\0');
    long holes = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kPageSize)
        holes += bytes.compare(at, kPageSize, zeros) == 0;
    ASSERT_GT(holes, 100) << "the transaction wrote the pages it freed";

    attach("holes", data);
    expectSound("holes");
    EXPECT_EQ(rowCount("holes"), 40);

    namespace sf = standin::storage::sqlitefile;
    const auto firstTrunk = sf::loadBigEndian<std::uint32_t>(
        reinterpret_cast<const unsigned char*>(bytes.data()) + sf::kFirstTrunkOffset);
    ASSERT_GE(firstTrunk, 2u);
    const std::uint64_t trunkOffset = (std::uint64_t{firstTrunk} - 1) * kPageSize;
    detach("holes");
    flipByte(data, trunkOffset + sf::kLeavesOffset); // the first leaf it lists
    attach("holes", data);
    auto check = admin_->run("dbcc checkdb('holes')");
    EXPECT_FALSE(check.succeeded);
    EXPECT_TRUE(mentions(check, pageNamed(trunkOffset) +
                                    ". Test (page checksum matches page contents) failed."));
}

} // namespace

} // namespace maintenancetest
