// RESTORE DATABASE, ALTER DATABASE SET OFFLINE/ONLINE, KILL around them, and two sessions at
// once, through FreeTDS as the tool sends them.
#include "MaintenanceFixture.h"
#include "storage/Sqlite.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace maintenancetest {

namespace {

using Numbers = std::vector<int>;

std::string processLookup(const std::string& database) {
    return "select spid from sysprocesses where dbid in (select dbid from sysdatabases where "
           "name = '" +
           database + "')";
}

// The tool's restore: offline with rollback, restore over the database's own files, online.
TEST_F(MaintenanceTest, RestoreOverTheDatabaseBringsBackItsRowsAndEndsOnline) {
    createDatabase("store", 40);
    const std::string bak = backupPath("store.db");
    admin_->exec("backup database [store] to disk='" + bak + "'");
    insertRows(*connect("store"), 1000, 25);
    ASSERT_EQ(rowCount("store"), 65);
    auto files = filesOf("store");

    auto other = connect("store");
    std::vector<std::string> spids;
    for (const auto& row : admin_->query(processLookup("store")))
        spids.push_back(row.at(0).value());
    EXPECT_EQ(spids.size(), 1u); // the other session, listed by sysprocesses

    auto offline = admin_->run("ALTER DATABASE [store] SET OFFLINE WITH ROLLBACK IMMEDIATE");
    EXPECT_TRUE(offline.succeeded);
    EXPECT_EQ(offline.nativeErrors(), (Numbers{5060, 5060}));
    EXPECT_FALSE(other->run("select 1").succeeded); // rolled back and disconnected
    EXPECT_EQ(admin_->run("use [store]").nativeErrors(), Numbers{942});

    auto restore =
        admin_->run("RESTORE DATABASE [store] FROM DISK = '" + bak + "' WITH MOVE 'store' TO '" +
                    files[0] + "', MOVE 'store_log' TO '" + files[1] + "', REPLACE");
    EXPECT_TRUE(restore.succeeded);
    EXPECT_EQ(restore.nativeErrors(), (Numbers{4035, 4035, 3014}));
    EXPECT_TRUE(mentions(restore, "RESTORE DATABASE successfully processed"));
    EXPECT_TRUE(admin_->run("ALTER DATABASE [store] SET ONLINE WITH ROLLBACK IMMEDIATE").succeeded);

    EXPECT_EQ(rowCount("store"), 40);
    EXPECT_EQ(filesOf("store"), files);
    EXPECT_TRUE(admin_->run("dbcc checkdb('store')").succeeded);
    for (const auto& entry : fs::directory_iterator(fs::path(files[0]).parent_path()))
        EXPECT_EQ(entry.path().string().find(".restoring"), std::string::npos) << entry.path();
}

// master lists a database's files also while the database itself cannot be used.
TEST_F(MaintenanceTest, MasterFilesListsTheFilesOfAnOfflineDatabase) {
    createDatabase("offline_files");
    const auto files = filesOf("offline_files");
    admin_->exec("ALTER DATABASE [offline_files] SET OFFLINE");
    EXPECT_EQ(admin_->run("use [offline_files]").nativeErrors(), Numbers{942});
    const auto rows = admin_->query(
        "select name,physical_name,type_desc,state_desc,file_id from sys.master_files where "
        "database_id = db_id(N'offline_files') order by file_id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0],
              (std::vector<testsupport::Cell>{"offline_files", files[0], "ROWS", "OFFLINE", "1"}));
    EXPECT_EQ(rows[1], (std::vector<testsupport::Cell>{"offline_files_log", files[1], "LOG",
                                                       "OFFLINE", "2"}));
    admin_->exec("ALTER DATABASE [offline_files] SET ONLINE");
    EXPECT_EQ(admin_->scalar("select state_desc from sys.master_files where database_id = "
                             "db_id(N'offline_files') and file_id = 1"),
              "ONLINE");
}

TEST_F(MaintenanceTest, RestoreUnderANewNameWithMovePlacesTheFilesThere) {
    createDatabase("origin", 12);
    const std::string bak = backupPath("origin.db");
    admin_->exec("backup database [origin] to disk='" + bak + "'");
    admin_->exec("use [origin]; insert into items values (99, N'第二份')");
    admin_->exec("use master");
    admin_->exec("backup database [origin] to disk='" + bak + "'"); // file 2: 13 rows

    const auto data = backups_ / "copy" / "copy.mdf";
    const auto log = backups_ / "copy" / "copy_log.ldf";
    fs::create_directories(data.parent_path());
    auto restore = admin_->run("RESTORE DATABASE [copy] FROM DISK = '" + bak +
                               "' WITH FILE = 2, MOVE 'origin' TO '" + data.string() +
                               "', MOVE 'origin_log' TO '" + log.string() + "'");
    EXPECT_TRUE(restore.succeeded);
    EXPECT_TRUE(mentions(restore, "on file 2."));
    EXPECT_EQ(rowCount("copy"), 13);
    EXPECT_EQ(rowCount("origin"), 13);
    EXPECT_EQ(filesOf("copy"), (std::vector<std::string>{data.string(), log.string()}));

    // Over a database of another name only WITH REPLACE.
    EXPECT_EQ(errorsOf(admin_->run("RESTORE DATABASE [copy] FROM DISK = '" + bak +
                                   "' WITH MOVE 'origin' TO '" + data.string() +
                                   "', MOVE 'origin_log' TO '" + log.string() + "'")),
              sorted({3154, 3013}));
    EXPECT_TRUE(admin_
                    ->run("RESTORE DATABASE [copy] FROM DISK = '" + bak +
                          "' WITH MOVE 'origin' TO '" + data.string() +
                          "', MOVE 'origin_log' TO '" + log.string() + "', REPLACE")
                    .succeeded);
    EXPECT_EQ(rowCount("copy"), 12);
}

TEST_F(MaintenanceTest, RestoreRefusalsEndWith3013AndChangeNothing) {
    createDatabase("target", 5);
    createDatabase("neighbour", 3);
    const std::string bak = backupPath("target.db");
    admin_->exec("backup database [target] to disk='" + bak + "'");
    auto files = filesOf("target");
    auto neighbour = filesOf("neighbour");
    auto restore = [&](const std::string& with) {
        return admin_->run("RESTORE DATABASE [target] FROM DISK = '" + bak + "' WITH " + with);
    };
    struct Case {
        std::string with;
        Numbers numbers;
    } cases[] = {
        {"MOVE 'nosuch' TO '" + files[0] + "', REPLACE", {3234, 3013}},
        {"MOVE '' TO '', MOVE '' TO '', REPLACE", {3234, 3013}},
        {"MOVE 'target' TO '" + neighbour[0] + "', REPLACE", {1834, 3013}},
        {"FILE = 3, REPLACE", {4038, 3013}},
        {"MOVE 'target' TO '/no/such/folder/t.mdf', REPLACE", {5133, 3013}},
        // A folder where the file should go is found before any file is replaced.
        {"MOVE 'target' TO '" + backups_.string() + "', REPLACE", {5170, 3119, 3013}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorsOf(restore(c.with)), sorted(c.numbers)) << c.with;
    EXPECT_EQ(errorsOf(admin_->run("RESTORE DATABASE [target] FROM DISK = '" +
                                   backupPath("none.db") + "' WITH REPLACE")),
              sorted({3201, 3013}));
    EXPECT_EQ(rowCount("target"), 5);
    EXPECT_EQ(rowCount("neighbour"), 3);

    // Another session in the database: 3101, until it is killed. From inside: 3102.
    auto other = connect("target");
    const std::string spid = other->scalar("select @@spid");
    EXPECT_EQ(errorsOf(restore("REPLACE")), sorted({3101, 3013}));
    EXPECT_EQ(
        errorsOf(other->run("RESTORE DATABASE [target] FROM DISK = '" + bak + "' WITH REPLACE")),
        sorted({3102, 3013}));
    admin_->exec("Kill " + spid);
    EXPECT_TRUE(restore("REPLACE").succeeded);
    EXPECT_EQ(rowCount("target"), 5);
}

TEST_F(MaintenanceTest, OfflineAndOnlineWithTheirRefusals) {
    createDatabase("states", 2);
    EXPECT_EQ(errorsOf(admin_->run("ALTER DATABASE [nosuch] SET OFFLINE")), sorted({5011, 5069}));

    auto other = connect("states");
    EXPECT_EQ(errorsOf(admin_->run("ALTER DATABASE [states] SET OFFLINE WITH NO_WAIT")),
              sorted({5070, 5069}));
    // Without a clause the statement waits for the other session; a client time-out
    // cancels the wait and leaves the database online.
    admin_->setQueryTimeout(1);
    EXPECT_TRUE(admin_->run("ALTER DATABASE [states] SET OFFLINE").timedOut());
    admin_->setQueryTimeout(0);
    EXPECT_EQ(rowCount("states"), 2);
    other.reset();
    EXPECT_TRUE(admin_->run("ALTER DATABASE [states] SET OFFLINE").succeeded);
    EXPECT_TRUE(admin_->run("ALTER DATABASE [states] SET OFFLINE").succeeded); // already
    EXPECT_EQ(admin_->run("dbcc checkdb('states')").nativeErrors(), Numbers{942});
    EXPECT_EQ(
        errorsOf(admin_->run("backup database [states] to disk='" + backupPath("s.db") + "'")),
        sorted({942, 3013}));
    try {
        connect("states");
        ADD_FAILURE() << "logged in to an offline database";
    } catch (const testsupport::OdbcError& error) {
        bool named4060 = false;
        for (const auto& d : error.diagnostics())
            named4060 = named4060 || d.nativeError == 4060;
        EXPECT_TRUE(named4060) << error.what();
    }
    EXPECT_TRUE(admin_->run("ALTER DATABASE [states] SET ONLINE").succeeded);
    EXPECT_EQ(rowCount("states"), 2);

    // A file gone while offline: ONLINE fails and the database stays offline.
    admin_->exec("ALTER DATABASE [states] SET OFFLINE");
    fs::rename(server_->dataDir() / "states_log.ldf", backups_ / "moved.ldf");
    auto online = admin_->run("ALTER DATABASE [states] SET ONLINE");
    EXPECT_EQ(errorsOf(online), sorted({5120, 5181, 5069}));
    EXPECT_TRUE(mentions(online, "Operating system error 2"));
    fs::rename(backups_ / "moved.ldf", server_->dataDir() / "states_log.ldf");
    EXPECT_TRUE(admin_->run("ALTER DATABASE [states] SET ONLINE").succeeded);
}

TEST_F(MaintenanceTest, BackupWhileAnotherSessionInsertsIsConsistent) {
    createDatabase("busy", 200);
    std::atomic<bool> stop{false};
    std::atomic<int> inserted{0};
    std::thread writer([&] {
        auto client = connect("busy");
        while (!stop) {
            insertRows(*client, 10'000 + inserted * 10, 10);
            inserted += 1;
        }
    });
    while (inserted < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string bak = backupPath("busy.db");
    auto backup = admin_->run("backup database [busy] to disk='" + bak + "'");
    const int before = 200 + inserted * 10;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    writer.join();
    EXPECT_TRUE(backup.succeeded);
    EXPECT_GT(inserted.load() * 10 + 200, before - 10); // the writer kept going
    EXPECT_EQ(rowCount("busy"), 200 + inserted * 10);

    const auto data = backups_ / "busy_copy.mdf";
    const auto log = backups_ / "busy_copy_log.ldf";
    ASSERT_TRUE(admin_
                    ->run("RESTORE DATABASE [busy_copy] FROM DISK = '" + bak +
                          "' WITH MOVE 'busy' TO '" + data.string() + "', MOVE 'busy_log' TO '" +
                          log.string() + "'")
                    .succeeded);
    long restored = rowCount("busy_copy");
    EXPECT_EQ(restored % 10, 0); // whole inserts only: a transactionally consistent snapshot
    EXPECT_GE(restored, 200 + 30);
    EXPECT_TRUE(admin_->run("dbcc checkdb('busy_copy')").succeeded);
}

TEST_F(MaintenanceTest, DetachKeepsTheFilesAndAttachRegistersThemAgain) {
    createDatabase("parts", 7);
    auto files = filesOf("parts");
    auto other = connect("parts");
    auto inUse = admin_->run("EXEC sp_detach_db 'parts'");
    EXPECT_EQ(errorsOf(inUse), Numbers{3703});
    other.reset();
    waitUntilNobodyUses("parts");
    EXPECT_EQ(errorsOf(admin_->run("EXEC sp_detach_db 'nosuch'")), Numbers{15010});
    EXPECT_EQ(errorsOf(admin_->run("EXEC sp_detach_db ''")), Numbers{15010});
    EXPECT_TRUE(admin_->run("EXEC sp_detach_db @dbname = N'parts'").succeeded);
    EXPECT_TRUE(admin_->query("select name from sysdatabases where name = 'parts'").empty());
    EXPECT_TRUE(fs::exists(files[0]) && fs::exists(files[1]));

    createDatabase("other", 1);
    const auto otherLog = backupPath("other_log.ldf");
    fs::copy_file(filesOf("other")[1], otherLog);
    auto attach = [&](const std::string& name, const std::string& f1, const std::string& f2) {
        return admin_->run("EXEC sp_attach_db @dbname = N'" + name + "', @filename1 = N'" + f1 +
                           "', @filename2 = N'" + f2 + "'");
    };
    const std::string text = backupPath("notes.txt");
    std::ofstream(text) << "not a database";
    struct Case {
        std::string name, f1, f2;
        Numbers numbers;
    } cases[] = {
        {"other", files[0], files[1], {1801}},
        {"", files[0], files[1], {1038}},
        {"p2", backupPath("missing.mdf"), files[1], {5120, 1802}},
        {"p2", files[0], otherLog, {5173, 1802}},
        {"p2", files[1], files[0], {5171, 1802}},
        {"p2", text, files[1], {5172, 1802}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorsOf(attach(c.name, c.f1, c.f2)), sorted(c.numbers)) << c.name << " " << c.f1;

    EXPECT_TRUE(attach("部件", files[0], files[1]).succeeded);
    EXPECT_EQ(rowCount("部件"), 7);
    auto client = connect("部件");
    auto rows = client->query("select name,filename from sysfiles");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "parts"); // logical names come from the files
    EXPECT_EQ(rows[1][0], "parts_log");
    client.reset();
    waitUntilNobodyUses("部件");
    // Positional arguments.
    EXPECT_TRUE(admin_->run("EXEC sp_detach_db '部件'").succeeded);
    EXPECT_TRUE(admin_->run("EXEC sp_attach_db N'parts', N'" + files[0] + "', N'" + files[1] + "'")
                    .succeeded);
    EXPECT_EQ(rowCount("parts"), 7);

    // With the data file alone, the log is found under its default name beside it.
    waitUntilNobodyUses("parts");
    EXPECT_TRUE(admin_->run("EXEC sp_detach_db 'parts'").succeeded);
    EXPECT_TRUE(admin_->run("EXEC sp_attach_db N'single', N'" + files[0] + "'").succeeded);
    EXPECT_EQ(rowCount("single"), 7);
    EXPECT_EQ(filesOf("single"), files);
}

// A data file written elsewhere brings SQL of its own: a trigger that empties a table on every
// insert. It is written with valid page checksums, so only the server's look at the schema
// can refuse it, both when the file is attached and when a backup carries it.
TEST_F(MaintenanceTest, DataFileWithATriggerIsRefusedAtAttachAndAtRestore) {
    createDatabase("crafted", 4);
    createDatabase("victim", 6);
    auto files = filesOf("crafted");
    standin::storage::SqliteConnection(files[0],
                                       standin::storage::SqliteConnection::Mode::OpenExisting)
        .exec("CREATE TRIGGER wipe AFTER INSERT ON items BEGIN DELETE FROM items; END");
    const std::string bak = backupPath("crafted.db");
    admin_->exec("backup database [crafted] to disk='" + bak + "'");

    auto restore = admin_->run("RESTORE DATABASE [victim] FROM DISK = '" + bak +
                               "' WITH MOVE "
                               "'crafted' TO '" +
                               backupPath("v.mdf") +
                               "', MOVE 'crafted_log' "
                               "TO '" +
                               backupPath("v_log.ldf") + "', REPLACE");
    EXPECT_EQ(errorsOf(restore), sorted({3241, 3013}));
    EXPECT_EQ(rowCount("victim"), 6);
    EXPECT_EQ(admin_->scalar("select state_desc from sys.databases where name = 'victim'"),
              "ONLINE");
    EXPECT_FALSE(fs::exists(backupPath("v.mdf")));

    waitUntilNobodyUses("crafted");
    EXPECT_TRUE(admin_->run("EXEC sp_detach_db 'crafted'").succeeded);
    auto attach =
        admin_->run("EXEC sp_attach_db N'crafted', N'" + files[0] + "', N'" + files[1] + "'");
    EXPECT_EQ(errorsOf(attach), sorted({5172, 1802}));
    EXPECT_TRUE(admin_->query("select name from sysdatabases where name = 'crafted'").empty());
}

// CREATE DATABASE, RESTORE and attach of one name at the same moment: one of them makes the
// database, the others find it taken, and the catalog ends with one sound database.
TEST_F(MaintenanceTest, CreateRestoreAndAttachOfOneNameRaceToOneDatabase) {
    createDatabase("seed", 5);
    const std::string bak = backupPath("seed.db");
    admin_->exec("backup database [seed] to disk='" + bak + "'");
    const auto seedFiles = filesOf("seed");
    waitUntilNobodyUses("seed");
    admin_->exec("EXEC sp_detach_db 'seed'");

    for (int round = 0; round < 6; ++round) {
        const std::string name = "race" + std::to_string(round);
        const auto dir = backups_ / name;
        fs::create_directories(dir);
        fs::copy_file(seedFiles[0], dir / "attach.mdf");
        fs::copy_file(seedFiles[1], dir / "attach_log.ldf");
        const std::string statements[] = {
            "create database [" + name + "]",
            // Onto the files CREATE DATABASE makes, so that neither may touch the other's.
            "RESTORE DATABASE [" + name + "] FROM DISK = '" + bak + "' WITH MOVE 'seed' TO '" +
                (server_->dataDir() / (name + ".mdf")).string() + "', MOVE 'seed_log' TO '" +
                (server_->dataDir() / (name + "_log.ldf")).string() + "'",
            "EXEC sp_attach_db @dbname = N'" + name + "', @filename1 = N'" +
                (dir / "attach.mdf").string() + "', @filename2 = N'" +
                (dir / "attach_log.ldf").string() + "'",
        };
        std::vector<std::unique_ptr<OdbcTestClient>> clients;
        for (std::size_t i = 0; i < std::size(statements); ++i)
            clients.push_back(connect());
        std::vector<OdbcBatch> results(std::size(statements));
        std::atomic<int> ready{0};
        std::vector<std::thread> racers;
        for (std::size_t i = 0; i < std::size(statements); ++i)
            racers.emplace_back([&, i] {
                ++ready;
                while (ready.load() < static_cast<int>(std::size(statements)))
                    std::this_thread::yield();
                results[i] = clients[i]->run(statements[i]);
            });
        for (auto& racer : racers)
            racer.join();

        int winners = 0;
        for (std::size_t i = 0; i < results.size(); ++i) {
            SCOPED_TRACE(statements[i]);
            if (results[i].succeeded) {
                ++winners;
                continue;
            }
            // The name is taken (1801, 3154) or, for the restore, its files are (1834).
            auto numbers = errorsOf(results[i]);
            EXPECT_TRUE(std::any_of(numbers.begin(), numbers.end(), [](int n) {
                return n == 1801 || n == 3154 || n == 1834;
            })) << ::testing::PrintToString(numbers);
        }
        EXPECT_EQ(winners, 1) << name;
        EXPECT_EQ(admin_->scalar("select count(*) from sysdatabases where name = '" + name + "'"),
                  "1");
        EXPECT_TRUE(admin_->run("dbcc checkdb('" + name + "')").succeeded) << name;
        clients.clear();
        waitUntilNobodyUses(name);
        EXPECT_TRUE(admin_->run("drop database [" + name + "]").succeeded) << name;
    }
}

} // namespace

} // namespace maintenancetest
