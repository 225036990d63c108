// Throughput of BACKUP DATABASE, RESTORE VERIFYONLY and RESTORE DATABASE on the stand-in for
// a database of about 1 GiB, each next to what the machine does with the same bytes: `cp` of
// the database files (backup), a plain sequential read of the backup file (verification) and
// `cp` of the backup file (restore); and DBCC CHECKDB next to a sequential read of the
// database's files. Not a test: it prints figures.
#include "OdbcTestClient.h"
#include "StandinProcess.h"
#include "storage/PageChecksumVfs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::OdbcTestClient;
using testsupport::StandinProcess;

constexpr long kRows = 250'000; // 4000 characters each: about 1 GiB of data file
constexpr int kRuns = 3;        // best of

double secondsOf(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void runProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed");
}

void sequentialRead(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(1 << 20);
    std::uint64_t sum = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
        sum += static_cast<unsigned char>(buffer[static_cast<std::size_t>(n) - 1]);
    ::close(fd);
    if (sum == 1)
        std::puts(""); // keeps the reads from being optimised away
}

void fillDatabase(const fs::path& dataFile) {
    standin::storage::installPageChecksums(); // pages written here carry checksums too
    sqlite3* db = nullptr;
    if (sqlite3_open(dataFile.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open the data file");
    std::string sql = "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                      "WHERE i < " +
                      std::to_string(kRows) +
                      ") INSERT INTO items SELECT i, hex(randomblob(2000)) FROM n; COMMIT;";
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("filling the data file failed: " + message);
}

void checked(OdbcTestClient& client, const std::string& sql) {
    auto batch = client.run(sql);
    if (!batch.succeeded)
        throw std::runtime_error("failed: " + sql + ": " +
                                 (batch.diagnostics.empty() ? "" : batch.diagnostics[0].message));
}

void printPair(const char* what, double bytes, double ours, const char* reference, double theirs) {
    double mb = bytes / (1024.0 * 1024.0);
    std::printf("%-22s %8.1f MB/s  (%6.2f s) | %-24s %8.1f MB/s  (%6.2f s) | ratio %.2f\n", what,
                mb / ours, ours, reference, mb / theirs, theirs, theirs / ours);
}

} // namespace

int main() {
    StandinProcess server;
    OdbcTestClient admin(server.odbcConnectionString());
    const fs::path dir = server.dataDir();
    checked(admin, "create database bench");
    checked(admin, "use bench");
    checked(admin, "create table items (id int, name nvarchar(4000))");
    checked(admin, "use master");
    checked(admin, "ALTER DATABASE [bench] SET OFFLINE WITH ROLLBACK IMMEDIATE");
    std::printf("building the database (%ld rows)...\n", kRows);
    std::fflush(stdout);
    fillDatabase(dir / "bench.mdf");
    checked(admin, "ALTER DATABASE [bench] SET ONLINE");
    const fs::path data = dir / "bench.mdf", log = dir / "bench_log.ldf";
    const double databaseBytes = static_cast<double>(fs::file_size(data) + fs::file_size(log));
    std::printf("database: %.1f MiB\n", databaseBytes / (1024.0 * 1024.0));

    // Each timed run starts with no dirty pages left over from the one before it, and the
    // best of a few runs counts: the machine is shared, and the slow runs measure the others.
    auto timed = [](const std::function<void()>& prepare, const std::function<void()>& work) {
        double best = 1e9;
        for (int run = 0; run < kRuns; ++run) {
            prepare();
            ::sync();
            best = std::min(best, secondsOf(work));
        }
        return best;
    };
    const fs::path copies = dir / "copies";
    auto freshCopies = [&] {
        fs::remove_all(copies);
        fs::create_directories(copies);
    };
    auto copyFiles = [&](bool thenSync) {
        runProgram({"cp", data.string(), log.string(), copies.string()});
        if (thenSync)
            runProgram(
                {"sync", (copies / "bench.mdf").string(), (copies / "bench_log.ldf").string()});
    };
    sequentialRead(data); // the same warm page cache for every run below
    const double cpFiles = timed(freshCopies, [&] { copyFiles(false); });
    const double cpFilesSync = timed(freshCopies, [&] { copyFiles(true); });
    fs::remove_all(copies);

    const double checkdb = timed([] {}, [&] { checked(admin, "dbcc checkdb('bench')"); });
    const double readFiles = timed([] {},
                                   [&] {
                                       sequentialRead(data);
                                       sequentialRead(log);
                                   });

    const fs::path bak = dir / "bench.bak";
    const double backup =
        timed([&] { fs::remove(bak); },
              [&] { checked(admin, "backup database [bench] to disk='" + bak.string() + "'"); });
    const double backupBytes = static_cast<double>(fs::file_size(bak));
    const double read = timed([] {}, [&] { sequentialRead(bak); });
    const double verify = timed(
        [] {}, [&] { checked(admin, "RESTORE VERIFYONLY FROM DISK = '" + bak.string() + "'"); });
    const fs::path bakCopy = dir / "bench-copy.bak";
    auto copyBackup = [&](bool thenSync) {
        runProgram({"cp", bak.string(), bakCopy.string()});
        if (thenSync)
            runProgram({"sync", bakCopy.string()});
    };
    const double cpBackup = timed([&] { fs::remove(bakCopy); }, [&] { copyBackup(false); });
    const double cpBackupSync = timed([&] { fs::remove(bakCopy); }, [&] { copyBackup(true); });
    fs::remove(bakCopy);
    const double restore =
        timed([] {},
              [&] {
                  checked(admin, "RESTORE DATABASE [restored] FROM DISK = '" + bak.string() +
                                     "' WITH MOVE 'bench' TO '" + (dir / "restored.mdf").string() +
                                     "', MOVE 'bench_log' TO '" +
                                     (dir / "restored_log.ldf").string() + "', REPLACE");
              });

    std::printf("\n");
    printPair("BACKUP DATABASE", databaseBytes, backup, "cp of the database files", cpFiles);
    printPair("", databaseBytes, backup, "  the same cp, then sync", cpFilesSync);
    printPair("RESTORE VERIFYONLY", backupBytes, verify, "sequential read", read);
    printPair("RESTORE DATABASE", backupBytes, restore, "cp of the backup file", cpBackup);
    printPair("", backupBytes, restore, "  the same cp, then sync", cpBackupSync);
    printPair("DBCC CHECKDB", databaseBytes, checkdb, "sequential read of files", readFiles);
    std::printf("BACKUP and RESTORE make their files durable (fsync) before they report success; "
                "cp alone leaves them in the page cache.\n");
    return 0;
}
