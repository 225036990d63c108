// DBCC CHECKDB, BACKUP DATABASE, RESTORE VERIFYONLY and RESTORE FILELISTONLY through FreeTDS.
#include "MaintenanceFixture.h"
#include "RawTdsClient.h"

#include <functional>
#include <regex>

namespace maintenancetest {

// Storage for the static server_ pointer declared in MaintenanceTest; the tests below read its
// port, data folder and sa password through it.
StandinProcess* MaintenanceTest::server_ = nullptr;

namespace {

using Numbers = std::vector<int>;

TEST_F(MaintenanceTest, CheckDbOfASoundDatabaseReportsEachTableAndSucceeds) {
    createDatabase("sound", 30);
    // The quoted form and the bare name must parse to the same check and give the same messages.
    for (std::string statement : {"dbcc checkdb('sound')", "DBCC CHECKDB(sound)"}) {
        auto batch = admin_->run(statement);
        EXPECT_TRUE(batch.succeeded) << statement;
        // The informational messages must arrive in exactly this order; the second of them is the
        // row and page count checked on the next line.
        EXPECT_EQ(batch.nativeErrors(), (Numbers{2536, 2593, 8989, 2528})) << statement;
        EXPECT_TRUE(mentions(batch, "There are 30 rows in 1 pages for object \"items\"."));
    }
    auto inside = connect("sound");
    // With no name, the check applies to the connection's current database.
    EXPECT_TRUE(inside->run("DBCC CHECKDB").succeeded);

    // An unknown name and an empty name both fail with the single error 2520 and nothing else.
    EXPECT_EQ(admin_->run("dbcc checkdb('nosuchdb')").nativeErrors(), Numbers{2520});
    EXPECT_EQ(admin_->run("dbcc checkdb('')").nativeErrors(), Numbers{2520});
}

// CHECKDB and BACKUP speak of the same 8 KB pages: a table that fills most of the file is
// counted in about as many pages as BACKUP processes for the whole file.
TEST_F(MaintenanceTest, CheckDbAndBackupCountPagesInOneUnit) {
    createDatabase("counted", 4000);
    // Returns the number right after the first occurrence of `before` in any diagnostic; std::stol
    // stops at the first non-digit, so "...4000 rows in 123 pages" gives 123. It returns -1 when
    // no message has the prefix, which the ASSERT_GT below turns into a failure.
    auto number = [](const OdbcBatch& batch, const std::string& before) {
        for (const auto& d : batch.diagnostics)
            if (auto at = d.message.find(before); at != std::string::npos)
                return std::stol(d.message.substr(at + before.size()));
        return -1l;
    };
    long checked = number(admin_->run("dbcc checkdb('counted')"), "There are 4000 rows in ");
    long backedUp =
        number(admin_->run("backup database [counted] to disk='" + backupPath("counted.bak") + "'"),
               "Processed ");
    ASSERT_GT(checked, 0);
    // The table's pages are a subset of the file, so the count can't exceed what BACKUP processed.
    // More than half shows both counts use the same page size.
    EXPECT_LE(checked, backedUp);
    EXPECT_GT(checked, backedUp / 2);
}

// Each kind of damage makes the check fail with errors and the summary, never a crash.
TEST_F(MaintenanceTest, CheckDbFailsOnDamagedFiles) {
    createDatabase("donor");
    // Index 1 is the log file, as the damage calls below also assume. The donor's log is copied
    // over another database's log in one of the cases.
    const auto donorLog = filesOf("donor").at(1);
    struct Case {
        const char* name;
        std::function<void(const fs::path& data, const fs::path& log)> damage;
        int expectedError;
        bool namesItems = false; // the damage lies in the rows of table items
    } cases[] = {
        {"page type byte of the table's page", [](auto& data, auto&) { flipByte(data, 4096); },
         8939},
        {"one byte of a row's text",
         [](auto& data, auto&) { flipByte(data, offsetOf(data, "商品 7")); }, 8939, true},
        {"file cut to one page", [](auto& data, auto&) { fs::resize_file(data, 4096); }, 8928},
        {"garbage appended", [](auto& data, auto&) { appendText(data, "garbage"); }, 8946},
        {"not a database at all",
         [](auto& data, auto&) { std::ofstream(data, std::ios::trunc) << "plain text"; }, 8946},
        {"log of another database",
         [&](auto&, auto& log) {
             // overwrite_existing is needed because the damaged database already has a log file at
             // that path.
             fs::copy_file(donorLog, log, fs::copy_options::overwrite_existing);
         },
         5173},
        {"log missing", [](auto&, auto& log) { fs::remove(log); }, 5120},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case damages its own fresh database, damaged0 to damaged6, so one case's damage
        // can't affect the next check.
        std::string name = "damaged" + std::to_string(n++);
        createDatabase(name);
        auto files = filesOf(name);
        c.damage(files.at(0), files.at(1));
        auto batch = admin_->run("dbcc checkdb('" + name + "')");
        EXPECT_FALSE(batch.succeeded) << c.name;
        auto numbers = batch.nativeErrors();
        // The case's own error may appear anywhere among the messages. The summary 8989 must also
        // be present, and 2528 must come last.
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), c.expectedError), numbers.end())
            << c.name;
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), 8989), numbers.end()) << c.name;
        EXPECT_EQ(numbers.back(), 2528) << c.name;
        // SQL Server's terms only: no words of the storage underneath.
        for (const char* internal : {"sqlite", "SQLite", "***", "database main", "cell", "btree"})
            EXPECT_FALSE(mentions(batch, internal)) << c.name << ": " << internal;
        if (c.namesItems) {
            // Row damage must be reported once for the table, by a message that names items and
            // gives a real object id rather than 0.
            EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 8990), 1) << c.name;
            EXPECT_TRUE(mentions(batch, "consistency errors in table 'items' (object ID "));
            EXPECT_FALSE(mentions(batch, "Object ID 0,")) << c.name;
        }
    }
    // After every case has failed, a trivial query still answers.
    EXPECT_EQ(admin_->scalar("select 1"), "1"); // the server is still there
}

TEST_F(MaintenanceTest, BackupWritesSetsThatVerifyAndListTheirFiles) {
    createDatabase("shop", 500);
    // The path ends in .db, so nothing here depends on a .bak extension.
    const std::string bak = backupPath("shop_20240503_1407.db");
    auto first = admin_->run("backup database [shop] to disk='" + bak + "'");
    EXPECT_TRUE(first.succeeded);
    // One 4035 for each of the two files, data and log as the next two checks show, then 3014 when
    // the backup ends.
    EXPECT_EQ(first.nativeErrors(), (Numbers{4035, 4035, 3014}));
    EXPECT_TRUE(mentions(first, "file 'shop' on file 1."));
    EXPECT_TRUE(mentions(first, "file 'shop_log' on file 1."));
    EXPECT_TRUE(mentions(first, "BACKUP DATABASE successfully processed "));

    // Without INIT a second backup is appended; INIT starts again at file 1.
    EXPECT_TRUE(
        mentions(admin_->run("backup database [shop] to disk='" + bak + "'"), "on file 2."));
    // INIT also accepts CHECKSUM and STATS beside it, and numbering restarts at set 1.
    EXPECT_TRUE(mentions(
        admin_->run("backup database [shop] to disk='" + bak + "' with init, checksum, stats = 10"),
        "on file 1."));

    auto verify = admin_->run("RESTORE VERIFYONLY FROM DISK ='" + bak + "'");
    EXPECT_TRUE(verify.succeeded);
    // After INIT the media holds one set, so verification sends exactly one message.
    EXPECT_EQ(verify.nativeErrors(), Numbers{3262});
    EXPECT_TRUE(mentions(verify, "The backup set on file 1 is valid."));

    auto list = admin_->exec("RESTORE FILELISTONLY FROM DISK = '" + bak + "'");
    ASSERT_EQ(list.size(), 1u);
    const auto& columns = list[0].columns;
    ASSERT_GE(columns.size(), 7u);
    // Comparing the first seven columns on their own gives a short, readable failure before the
    // full 22-column comparison below.
    EXPECT_EQ(std::vector<std::string>(columns.begin(), columns.begin() + 7),
              (std::vector<std::string>{"LogicalName", "PhysicalName", "Type", "FileGroupName",
                                        "Size", "MaxSize", "FileId"}));
    EXPECT_EQ(columns, (std::vector<std::string>{"LogicalName",
                                                 "PhysicalName",
                                                 "Type",
                                                 "FileGroupName",
                                                 "Size",
                                                 "MaxSize",
                                                 "FileId",
                                                 "CreateLSN",
                                                 "DropLSN",
                                                 "UniqueId",
                                                 "ReadOnlyLSN",
                                                 "ReadWriteLSN",
                                                 "BackupSizeInBytes",
                                                 "SourceBlockSize",
                                                 "FileGroupId",
                                                 "LogGroupGUID",
                                                 "DifferentialBaseLSN",
                                                 "DifferentialBaseGUID",
                                                 "IsReadOnly",
                                                 "IsPresent",
                                                 "TDEThumbprint",
                                                 "SnapshotUrl"}));
    // One row for the data file and one for the log.
    ASSERT_EQ(list[0].rows.size(), 2u);
    const std::regex guid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    for (const auto& row : list[0].rows) {
        ASSERT_EQ(row.size(), columns.size());
        // UniqueId must be an uppercase GUID; value_or("") makes a NULL fail the match instead of
        // throwing.
        EXPECT_TRUE(std::regex_match(row[9].value_or(""), guid)) << row[9].value_or("NULL");
        EXPECT_EQ(row[12], row[4]); // BackupSizeInBytes: the whole file
        EXPECT_EQ(row[19], "1");    // IsPresent
        EXPECT_EQ(row[20], std::nullopt);
    }
    // Each file gets its own UniqueId.
    EXPECT_NE(list[0].rows[0][9], list[0].rows[1][9]);
    auto files = filesOf("shop");
    EXPECT_EQ(list[0].rows[0][0], "shop");
    EXPECT_EQ(list[0].rows[0][1], files[0]);
    EXPECT_EQ(list[0].rows[0][2], "D");
    EXPECT_EQ(list[0].rows[0][3], "PRIMARY");
    // Size is the data file's current length in bytes, sent as text.
    EXPECT_EQ(list[0].rows[0][4], std::to_string(fs::file_size(files[0])));
    EXPECT_EQ(list[0].rows[1][0], "shop_log");
    EXPECT_EQ(list[0].rows[1][2], "L");
    // The log file belongs to no file group, so the column is NULL.
    EXPECT_EQ(list[0].rows[1][3], std::nullopt);
}

// Backups appended to one file are listed by RESTORE HEADERONLY, oldest first, and FILE = n
// picks one for the verification, the file list and the restore. Names and paths go in Unicode
// literals, with characters outside GB2312 (a traditional character, a German letter, the
// euro sign).
TEST_F(MaintenanceTest, HeaderOnlyListsEachSetAndFilePicksOne) {
    createDatabase("體ß", 30);
    const std::string bak = backupPath("體€.db");
    admin_->exec("backup database [體ß] to disk=N'" + bak + "'");
    admin_->exec("delete from [體ß]..items where id >= 10");
    admin_->exec("backup database [體ß] to disk=N'" + bak + "'");

    auto header = admin_->exec("RESTORE HEADERONLY FROM DISK = N'" + bak + "'");
    ASSERT_EQ(header.size(), 1u);
    const auto& columns = header[0].columns;
    // 56 columns: the first 19 are checked by name, and three later ones by position.
    ASSERT_EQ(columns.size(), 56u);
    EXPECT_EQ(std::vector<std::string>(columns.begin(), columns.begin() + 19),
              (std::vector<std::string>{
                  "BackupName", "BackupDescription", "BackupType", "ExpirationDate", "Compressed",
                  "Position", "DeviceType", "UserName", "ServerName", "DatabaseName",
                  "DatabaseVersion", "DatabaseCreationDate", "BackupSize", "FirstLSN", "LastLSN",
                  "CheckpointLSN", "DatabaseBackupLSN", "BackupStartDate", "BackupFinishDate"}));
    EXPECT_EQ(columns[43], "IsCopyOnly");
    EXPECT_EQ(columns[49], "BackupTypeDescription");
    EXPECT_EQ(columns[51], "CompressedBackupSize");
    const auto& sets = header[0].rows;
    ASSERT_EQ(sets.size(), 2u);
    std::uintmax_t total = 0;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        EXPECT_EQ(sets[i][5], std::to_string(i + 1)); // Position
        EXPECT_EQ(sets[i][2], "1");                   // a full database backup
        EXPECT_EQ(sets[i][9], "體ß");
        EXPECT_EQ(sets[i][49], "Database");
        // value() throws if BackupSize is NULL, so a missing size fails the test instead of adding
        // zero.
        total += std::stoull(sets[i][12].value());
    }
    // The two sets' sizes add up to the whole file, so the sets lie end to end with nothing else
    // in it.
    EXPECT_EQ(total, fs::file_size(bak));
    EXPECT_LE(sets[0][17].value(), sets[1][17].value()); // BackupStartDate

    auto verify = admin_->run("RESTORE VERIFYONLY FROM DISK =N'" + bak + "' WITH FILE = 2");
    EXPECT_TRUE(verify.succeeded);
    EXPECT_TRUE(mentions(verify, "The backup set on file 2 is valid."));
    auto list = admin_->query("RESTORE FILELISTONLY FROM DISK = N'" + bak + "' WITH FILE = 2");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0][0], "體ß");
    const std::string copy = (backups_ / "體ß copy").string();
    // The logical names come from the file list of set 2, and MOVE puts the copy's files in the
    // backups folder so they can't clash with the live database's files.
    admin_->exec("RESTORE DATABASE [體ß copy] FROM DISK = N'" + bak + "' WITH FILE = 2, MOVE N'" +
                 *list[0][0] + "' TO N'" + copy + ".mdf', MOVE N'" + *list[1][0] + "' TO N'" +
                 copy + "_log.ldf'");
    // Set 2 was taken after the delete, so restoring it yields the smaller table.
    EXPECT_EQ(rowCount("體ß copy"), 10);

    // A set cut off at the end is not listed; the ones before it are.
    const std::string torn = backupPath("torn.db");
    fs::copy_file(bak, torn);
    appendText(torn, "half of a set");
    // Trailing bytes after the last complete set are skipped, and both whole sets are still
    // listed.
    EXPECT_EQ(admin_->query("RESTORE HEADERONLY FROM DISK = N'" + torn + "'").size(), 2u);

    const std::string text = backupPath("text.txt");
    appendText(text, "not a backup");
    struct Case {
        std::string path;
        Numbers errors;
    } failures[] = {{backupPath("missing.db"), {3013, 3201}}, {text, {3013, 3241}}};
    for (const auto& failure : failures) {
        auto refused = admin_->run("RESTORE HEADERONLY FROM DISK = N'" + failure.path + "'");
        EXPECT_FALSE(refused.succeeded) << failure.path;
        EXPECT_EQ(errorsOf(refused), failure.errors) << failure.path;
        EXPECT_TRUE(mentions(refused, "RESTORE HEADERONLY is terminating abnormally."));
    }
}

// WITH STATS: 3211 for every step passed, sent while the work goes on rather than with
// the end of the reply.
TEST_F(MaintenanceTest, StatsReportProgressAsTheWorkGoes) {
    createDatabase("progress", 300);
    const std::string bak = backupPath("progress.bak");
    // Keeps only the 3211 messages and cuts everything up to the last ']', which drops the
    // bracketed prefixes the driver puts before the text.
    auto percents = [](const OdbcBatch& batch) {
        std::vector<std::string> texts;
        for (const auto& d : batch.diagnostics)
            if (d.nativeError == 3211)
                texts.push_back(d.message.substr(d.message.rfind(']') + 1));
        return texts;
    };
    auto backup = admin_->run("backup database [progress] to disk = '" + bak + "' with stats = 25");
    EXPECT_TRUE(backup.succeeded);
    // STATS = 25 gives one message at each multiple of 25, up to 100.
    EXPECT_EQ(percents(backup),
              (std::vector<std::string>{"25 percent processed.", "50 percent processed.",
                                        "75 percent processed.", "100 percent processed."}));
    EXPECT_EQ(backup.nativeErrors().back(), 3014);
    auto restore =
        admin_->run("restore database [progress] from disk = '" + bak + "' with replace, stats");
    EXPECT_TRUE(restore.succeeded);
    EXPECT_EQ(percents(restore).size(), 10u);
    EXPECT_EQ(percents(restore).back(), "100 percent processed.");

    // A raw TDS connection shows the packets themselves, which the ODBC client hides.
    tdstest::RawTdsClient raw(server_->port());
    tdstest::LoginOptions sa;
    sa.password = server_->saPassword();
    raw.login(sa);
    auto reply = raw.batch("backup database [progress] to disk = '" + bak + "' with stats = 50");
    ASSERT_GT(reply.packets.size(), 1u) << "progress went out before the reply ended";
    // A status of 0 on the first packet means it isn't the end of the message: progress went out
    // while the backup was still running.
    EXPECT_EQ(reply.packets.front().status, 0);
    // The 3211 messages are informational, so the reply carries no error numbers.
    EXPECT_EQ(reply.errorNumbers(), std::vector<int>{});
}

TEST_F(MaintenanceTest, BackupErrorsEndWith3013) {
    // The disk-full text is the one the client expects for every /dev/full case below.
    const std::string kDiskFull = "failed: 112(There is not enough space on the disk.)";
    createDatabase("errs");
    const std::string text = backupPath("text.txt");
    std::ofstream(text) << "not a backup";
    const std::string torn = backupPath("torn.db");
    // A valid set with junk appended after it, so appending to it meets a malformed set.
    admin_->exec("backup database [errs] to disk='" + torn + "'");
    appendText(torn, "half of a set");
    struct Case {
        std::string statement;
        Numbers numbers;
        std::string mention;
    } cases[] = {
        {"backup database [errs] to disk='" + backupPath("no/such/dir/x.db") + "'",
         {3201, 3013},
         "Operating system error 3(The system cannot find the path specified.)"},
        {"backup database [errs] to disk='" + text + "'", {3241, 3013}, "incorrectly formed"},
        {"backup database [errs] to disk='" + torn + "'", {3266, 3013}, "incorrectly formatted"},
        {"backup database [nosuchdb] to disk='" + backupPath("x.db") + "'",
         {911, 3013},
         "BACKUP DATABASE is terminating abnormally."},
        {"backup database [errs] to disk='" + filesOf("errs")[0] + "'",
         {3201, 3013},
         "being used by another process"},
        // A full device: whatever the media option, the client reads the disk-full text.
        {"backup database [errs] to disk='/dev/full'", {3202, 3013}, kDiskFull},
        {"backup database [errs] to disk='/dev/full' with init", {3202, 3013}, kDiskFull},
        {"backup database [errs] to disk='/dev/full' with format", {3202, 3013}, kDiskFull},
    };
    for (const auto& c : cases) {
        auto batch = admin_->run(c.statement);
        EXPECT_FALSE(batch.succeeded) << c.statement;
        // errorsOf is compared with the sorted list, so each case's numbers can be written in any
        // order.
        EXPECT_EQ(errorsOf(batch), sorted(c.numbers)) << c.statement;
        EXPECT_TRUE(mentions(batch, c.mention)) << c.statement;
    }
    // WITH FORMAT starts the damaged media afresh.
    EXPECT_TRUE(admin_->run("backup database [errs] to disk='" + torn + "' with format").succeeded);
    EXPECT_TRUE(admin_->run("RESTORE VERIFYONLY FROM DISK ='" + torn + "'").succeeded);
    // The database file was left alone.
    EXPECT_TRUE(admin_->run("dbcc checkdb('errs')").succeeded);
}

// An empty database name, as the tool sends when no database was chosen, is refused.
TEST_F(MaintenanceTest, EmptyDatabaseNamesAreRefused) {
    const std::string bak = backupPath("empty.db");
    struct Case {
        std::string statement;
        Numbers numbers;
    } cases[] = {
        {"backup database [] to disk='" + bak + "'", {1038}},
        {"RESTORE DATABASE [] FROM DISK = '" + bak + "' WITH REPLACE", {1038}},
        {"ALTER DATABASE [] SET OFFLINE WITH ROLLBACK IMMEDIATE", {1038}},
        {"EXEC sp_detach_db ''", {15010}},
        {"EXEC sp_attach_db @dbname = N'', @filename1 = N'a.mdf', @filename2 = N'a_log.ldf'",
         {1038}},
        {"dbcc checkdb('')", {2520}},
    };
    // Each refusal carries exactly one error number: sp_detach_db gives 15010, CHECKDB gives 2520,
    // and the others give 1038.
    for (const auto& c : cases)
        EXPECT_EQ(errorsOf(admin_->run(c.statement)), sorted(c.numbers)) << c.statement;
    // The refused BACKUP created no file.
    EXPECT_FALSE(fs::exists(bak));
}

TEST_F(MaintenanceTest, VerifyOnlyRejectsDamagedBackups) {
    // 2000 rows make the backup large enough that its midpoint, used by the first two cases, falls
    // inside the data.
    createDatabase("verified", 2000);
    const std::string pristine = backupPath("pristine.db");
    admin_->exec("backup database [verified] to disk='" + pristine + "'");
    const auto size = fs::file_size(pristine);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        Numbers numbers;
    } cases[] = {
        {"flipped byte in the data", [&](auto& p) { flipByte(p, size / 2); }, {3183, 3189, 3013}},
        {"truncated", [&](auto& p) { fs::resize_file(p, size / 2); }, {3203, 3013}},
        {"garbage appended", [](auto& p) { appendText(p, "garbage"); }, {}},
        {"not a backup",
         [](auto& p) { std::ofstream(p, std::ios::trunc) << "text"; },
         {3241, 3013}},
        {"missing", [](auto& p) { fs::remove(p); }, {3201, 3013}},
    };
    for (const auto& c : cases) {
        const fs::path copy = backupPath("copy.db");
        // Every case starts from an undamaged copy of the pristine set, overwriting the previous
        // case's damage.
        fs::copy_file(pristine, copy, fs::copy_options::overwrite_existing);
        c.damage(copy);
        auto batch = admin_->run("RESTORE VERIFYONLY FROM DISK ='" + copy.string() + "'");
        // A case passes exactly when it expects no errors; appended garbage is such a case, as
        // trailing bytes are skipped.
        EXPECT_EQ(batch.succeeded, c.numbers.empty()) << c.name;
        EXPECT_EQ(errorsOf(batch), sorted(c.numbers)) << c.name;
        if (!c.numbers.empty()) {
            EXPECT_TRUE(mentions(batch, "VERIFY DATABASE is terminating abnormally.")) << c.name;
        }
    }
    auto list = admin_->run("RESTORE FILELISTONLY FROM DISK = '" + backupPath("missing.db") + "'");
    // FILELISTONLY fails on a missing file with the same pair of numbers as VERIFYONLY, but with
    // its own closing message.
    EXPECT_EQ(errorsOf(list), sorted({3201, 3013}));
    EXPECT_TRUE(mentions(list, "RESTORE FILELIST is terminating abnormally."));
}

} // namespace

} // namespace maintenancetest
