// The history of backups and restores the server keeps in msdb, as a management tool reads
// it over ODBC from another connection: what each backup and restore adds, that a failed
// backup adds nothing, and who may read it.
#include "OdbcTestClient.h"
#include "StandinProcess.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using testsupport::Cell;
using testsupport::OdbcTestClient;
using testsupport::StandinProcess;
using Rows = std::vector<std::vector<Cell>>;

const char* const kSets =
    "SELECT s.position, s.database_name, s.type, s.is_copy_only, s.user_name, "
    "m.physical_device_name, m.device_type, m.family_sequence_number, s.has_backup_checksums, "
    "s.recovery_model, s.software_major_version, s.compatibility_level, s.database_version "
    "FROM msdb.dbo.backupset s JOIN msdb.dbo.backupmediafamily m ON m.media_set_id = "
    "s.media_set_id ORDER BY s.backup_set_id";

// What RESTORE HEADERONLY says of each set in the file, by the names backupset gives them.
const char* const kSetsAsHeaderSaysThem =
    "SELECT position, backup_size, is_copy_only, backup_set_uuid, backup_start_date, "
    "database_name, collation_name, software_major_version, database_version, "
    "compatibility_level, has_backup_checksums FROM msdb.dbo.backupset ORDER BY backup_set_id";

const char* const kHeaderColumns[] = {
    "Position",        "BackupSize",         "IsCopyOnly",        "BackupSetGUID",
    "BackupStartDate", "DatabaseName",       "Collation",         "SoftwareVersionMajor",
    "DatabaseVersion", "CompatibilityLevel", "HasBackupChecksums"};

std::string quoted(const std::filesystem::path& path) {
    return "N'" + path.string() + "'";
}

std::string count(OdbcTestClient& client, const std::string& table) {
    return client.scalar("SELECT count(*) FROM msdb.dbo." + table);
}

// RESTORE HEADERONLY's rows cut to the named columns, in their order.
Rows headerRows(OdbcTestClient& client, const std::filesystem::path& file) {
    auto batch = client.run("RESTORE HEADERONLY FROM DISK = " + quoted(file));
    EXPECT_TRUE(batch.succeeded);
    Rows rows;
    if (batch.results.empty())
        return rows;
    const auto& result = batch.results.front();
    for (const auto& row : result.rows) {
        std::vector<Cell> picked;
        for (const char* name : kHeaderColumns)
            for (std::size_t i = 0; i < result.columns.size(); ++i)
                if (result.columns[i] == name)
                    picked.push_back(row[i]);
        rows.push_back(picked);
    }
    return rows;
}

class BackupHistory : public ::testing::Test {
protected:
    void SetUp() override {
        OdbcTestClient sa(server_.odbcConnectionString());
        sa.exec("CREATE DATABASE ledger");
        sa.exec("CREATE TABLE ledger.dbo.entries (id int, amount decimal(10, 2))");
        sa.exec("INSERT INTO ledger.dbo.entries VALUES (1, 9.50)");
    }

    std::filesystem::path file(const char* name) const { return server_.dataDir() / name; }

    StandinProcess server_;
};

TEST_F(BackupHistory, BackupsAndARestoreAreRecordedAsAnotherConnectionReadsThem) {
    const auto bak = file("ledger.bak");
    OdbcTestClient maker(server_.odbcConnectionString());
    maker.exec("BACKUP DATABASE ledger TO DISK = " + quoted(bak) + " WITH INIT");
    maker.exec("BACKUP DATABASE ledger TO DISK = " + quoted(bak) + " WITH COPY_ONLY");
    maker.exec("RESTORE DATABASE ledger FROM DISK = " + quoted(bak) + " WITH FILE = 2, REPLACE");

    OdbcTestClient reader(server_.odbcConnectionString());
    const std::string device = bak.string();
    EXPECT_EQ(
        reader.query(kSets),
        (Rows{{"1", "ledger", "D", "0", "sa", device, "2", "1", "1", "FULL", "15", "150", "904"},
              {"2", "ledger", "D", "1", "sa", device, "2", "1", "1", "FULL", "15", "150", "904"}}));
    // Both sets went to the one media set of the file.
    EXPECT_EQ(reader.scalar("SELECT count(DISTINCT media_set_id) FROM msdb.dbo.backupset"), "1");
    EXPECT_EQ(count(reader, "backupmediaset"), "1");
    // Each column says what RESTORE HEADERONLY says of the same set.
    EXPECT_EQ(reader.query(kSetsAsHeaderSaysThem), headerRows(reader, bak));
    EXPECT_EQ(reader.query("SELECT file_number, file_type, logical_name, filegroup_name FROM "
                           "msdb.dbo.backupfile WHERE backup_set_id = 1 ORDER BY file_number"),
              (Rows{{"1", "D", "ledger", "PRIMARY"}, {"2", "L", "ledger_log", std::nullopt}}));
    EXPECT_EQ(reader.scalar("SELECT count(*) FROM msdb.dbo.backupset WHERE backup_finish_date >= "
                            "backup_start_date AND database_creation_date IS NOT NULL AND "
                            "server_name = @@SERVERNAME"),
              "2");

    // The restore points at the set it restored.
    EXPECT_EQ(reader.query("SELECT r.restore_history_id, r.destination_database_name, "
                           "r.user_name, r.restore_type, r.replace, r.recovery, s.position, "
                           "s.is_copy_only FROM msdb.dbo.restorehistory r JOIN msdb.dbo.backupset "
                           "s ON s.backup_set_id = r.backup_set_id"),
              (Rows{{"1", "ledger", "sa", "D", "1", "1", "2", "1"}}));
    EXPECT_EQ(reader.query("SELECT f.file_number FROM msdb.dbo.restorefile f JOIN "
                           "msdb.dbo.restorehistory r ON r.restore_history_id = "
                           "f.restore_history_id ORDER BY f.file_number"),
              (Rows{{"1"}, {"2"}}));
    EXPECT_EQ(count(reader, "backupset"), "2"); // the restored set was already known

    // The history is msdb's own data: it outlives the server.
    server_.kill();
    server_.restart();
    OdbcTestClient later(server_.odbcConnectionString());
    EXPECT_EQ(later.query(kSets).size(), 2u);
    EXPECT_EQ(count(later, "restorehistory"), "1");
    later.exec("BACKUP DATABASE ledger TO DISK = " + quoted(file("ledger-2.bak")));
    EXPECT_EQ(later.query("SELECT backup_set_id, media_set_id, position FROM msdb.dbo.backupset "
                          "WHERE backup_set_id = 3"),
              (Rows{{"3", "2", "1"}}));
}

TEST_F(BackupHistory, AFailedBackupLeavesNoRow) {
    OdbcTestClient sa(server_.odbcConnectionString());
    const auto unwritable = file("no such folder") / "ledger.bak";
    const auto batch = sa.run("BACKUP DATABASE ledger TO DISK = " + quoted(unwritable));
    EXPECT_FALSE(batch.succeeded);
    EXPECT_EQ(batch.nativeErrors(), (std::vector<int>{3201, 3013}));
    for (const char* table : {"backupset", "backupmediaset", "backupmediafamily", "backupfile"})
        EXPECT_EQ(count(sa, table), "0") << table;
}

// SQL Server adds a set made on another server to backupset when it restores it, from what the
// file's header tells: without who made it where.
TEST_F(BackupHistory, RestoringASetMadeElsewhereAddsItsBackupSet) {
    StandinProcess elsewhere;
    const auto bak = elsewhere.dataDir() / "shop.bak";
    OdbcTestClient there(elsewhere.odbcConnectionString());
    there.exec("CREATE DATABASE shop");
    there.exec("BACKUP DATABASE shop TO DISK = " + quoted(bak));

    OdbcTestClient here(server_.odbcConnectionString());
    here.exec("RESTORE DATABASE shop FROM DISK = " + quoted(bak) + " WITH MOVE 'shop' TO " +
              quoted(file("shop.mdf")) + ", MOVE 'shop_log' TO " + quoted(file("shop_log.ldf")));
    EXPECT_EQ(here.query("SELECT s.database_name, s.position, s.user_name, s.server_name, "
                         "m.physical_device_name, r.destination_database_name, r.replace FROM "
                         "msdb.dbo.restorehistory r JOIN msdb.dbo.backupset s ON s.backup_set_id "
                         "= r.backup_set_id JOIN msdb.dbo.backupmediafamily m ON m.media_set_id = "
                         "s.media_set_id"),
              (Rows{{"shop", "1", std::nullopt, std::nullopt, bak.string(), "shop", "0"}}));
    EXPECT_EQ(here.query(kSetsAsHeaderSaysThem), headerRows(here, bak));
    EXPECT_EQ(here.query("SELECT destination_phys_name FROM msdb.dbo.restorefile ORDER BY "
                         "file_number"),
              (Rows{{file("shop.mdf").string()}, {file("shop_log.ldf").string()}}));
}

// msdb grants public nothing on its history: a login outside sysadmin is refused, whatever it
// asks of which table, as SQL Server refuses it.
TEST_F(BackupHistory, ALoginOutsideSysadminIsRefused) {
    OdbcTestClient sa(server_.odbcConnectionString());
    sa.exec("CREATE LOGIN clerk WITH PASSWORD = 'Clerk-pass-1', CHECK_POLICY = OFF");
    OdbcTestClient clerk(
        "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(server_.port()) +
        ";TDS_Version=7.4;UID=clerk;PWD={Clerk-pass-1};DATABASE=master;"
        "Encryption=off;");
    const struct {
        std::string sql;
        std::string text;
    } cases[] = {
        {"SELECT * FROM msdb.dbo.backupset",
         "The SELECT permission was denied on the object 'backupset', database 'msdb', schema "
         "'dbo'."},
        {"SELECT m.physical_device_name FROM msdb..BackupMediaFamily m",
         "The SELECT permission was denied on the object 'backupmediafamily', database 'msdb', "
         "schema 'dbo'."},
        {"DELETE FROM msdb.dbo.restorehistory",
         "The DELETE permission was denied on the object 'restorehistory', database 'msdb', "
         "schema 'dbo'."},
        {"INSERT INTO msdb.dbo.restorefile (restore_history_id) VALUES (1)",
         "The INSERT permission was denied on the object 'restorefile', database 'msdb', schema "
         "'dbo'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto batch = clerk.run(c.sql);
        ASSERT_FALSE(batch.succeeded);
        ASSERT_EQ(batch.nativeErrors(), std::vector<int>{229});
        EXPECT_EQ(batch.diagnostics[0].message, "[FreeTDS][SQL Server]" + c.text);
    }
    // sa reads and changes the history as it likes.
    EXPECT_EQ(count(sa, "backupset"), "0");
    EXPECT_TRUE(sa.run("DELETE FROM msdb.dbo.restorehistory").succeeded);
}

// The tables have the columns of the release played: compressed_backup_size came with 2008,
// last_valid_restore_time with 2022. On Windows the device is the path as the statement gave it.
TEST(BackupHistoryReleases, TheTablesHaveTheColumnsOfTheReleasePlayed) {
    const struct {
        std::vector<std::string> arguments;
        const char* disk;
        bool hasCompressedSize;
        bool hasLastValidRestoreTime;
    } cases[] = {
        {{"--version", "2005", "--edition", "express", "--platform", "windows"},
         "C:\\shop.bak",
         false,
         false},
        {{"--version", "2022", "--edition", "developer", "--platform", "linux"}, "", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        StandinProcess server({}, {}, c.arguments);
        OdbcTestClient client(server.odbcConnectionString());
        client.exec("CREATE DATABASE shop");
        const std::string disk = *c.disk ? c.disk : (server.dataDir() / "shop.bak").string();
        client.exec("BACKUP DATABASE shop TO DISK = N'" + disk + "'");
        EXPECT_EQ(client.query("SELECT m.physical_device_name FROM msdb.dbo.backupset s JOIN "
                               "msdb.dbo.backupmediafamily m ON m.media_set_id = s.media_set_id"),
                  (Rows{{disk}}));
        EXPECT_EQ(client.run("SELECT compressed_backup_size FROM msdb.dbo.backupset").succeeded,
                  c.hasCompressedSize);
        EXPECT_EQ(client.run("SELECT last_valid_restore_time FROM msdb.dbo.backupset").succeeded,
                  c.hasLastValidRestoreTime);
    }
}

} // namespace
