// The sqlserver-standin program: options, start-up failures, the ready line, stop signals.
#include "RawTdsClient.h"
#include "StandinProcess.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Running {
    pid_t pid = -1;
    int out = -1, err = -1;
};

Running spawnStandin(std::vector<std::string> args) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    args.insert(args.begin(), testsupport::standinBinary());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string password = "MSSQL_SA_PASSWORD=Test-Password-123";
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(password.data());
    envp.push_back(nullptr);
    Running r;
    if (posix_spawn(&r.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    r.out = outPipe[0];
    r.err = errPipe[0];
    return r;
}

// Everything the stream gives until it ends or until `until` appears.
std::string readFrom(int fd, const std::string& until = {}) {
    std::string text;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            return text;
        char buffer[512];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
        if (!until.empty() && text.find(until) != std::string::npos)
            return text;
    }
}

int waitExit(pid_t pid) {
    for (int k = 0; k < 200; ++k) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

struct Outcome {
    int exitCode;
    std::string out, err;
};

Outcome runToEnd(std::vector<std::string> args) {
    Running r = spawnStandin(std::move(args));
    Outcome o;
    o.out = readFrom(r.out);
    o.err = readFrom(r.err);
    o.exitCode = waitExit(r.pid);
    close(r.out);
    close(r.err);
    return o;
}

std::filesystem::path freshDir(const char* name) {
    auto dir = std::filesystem::temp_directory_path() /
               (std::string("standin-program-") + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(StandinProgram, RefusesToStartWithOneClearLine) {
    // A port that is taken: held by a listener of our own.
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t length = sizeof where;
    getsockname(holder, reinterpret_cast<sockaddr*>(&where), &length);
    std::string takenPort = std::to_string(ntohs(where.sin_port));

    auto dir = freshDir("refuse");
    auto notAFolder = dir / "file";
    std::ofstream(notAFolder) << "x";
    // A certificate and a key that belongs to another.
    const std::string newCertificate = "cd " + dir.string() +
                                       " && openssl req -x509 -newkey rsa:2048 -nodes -days 1 "
                                       "-subj /CN=localhost >/dev/null 2>&1 ";
    ASSERT_EQ(std::system((newCertificate + "-keyout a.key -out a.pem").c_str()), 0);
    ASSERT_EQ(std::system((newCertificate + "-keyout b.key -out b.pem").c_str()), 0);
    const std::string certificate = (dir / "a.pem").string();

    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {"no data folder", {"--port", "0"}, "--data-dir"},
        {"unknown option", {"--data-dir", dir.string(), "--colour"}, "--colour"},
        {"bad port", {"--data-dir", dir.string(), "--port", "70000"}, "70000"},
        {"bad test delay",
         {"--data-dir", dir.string(), "--test-maintenance-delay-ms", "soon"},
         "soon"},
        {"port taken", {"--data-dir", dir.string(), "--port", takenPort}, takenPort.c_str()},
        {"instance name with a blank",
         {"--data-dir", dir.string(), "--instance", "SQL EXPRESS"},
         "SQL EXPRESS"},
        {"instance name too long",
         {"--data-dir", dir.string(), "--instance", "ABCDEFGHIJKLMNOPQ"},
         "ABCDEFGHIJKLMNOPQ"},
        {"reserved instance name",
         {"--data-dir", dir.string(), "--instance", "mssqlserver"},
         "mssqlserver"},
        {"Linux before 2017", {"--data-dir", dir.string(), "--version", "2014"}, "2017"},
        {"unknown release", {"--data-dir", dir.string(), "--version", "2000"}, "2000"},
        {"unknown collation",
         {"--data-dir", dir.string(), "--collation", "Latin1_General_BIN"},
         "Latin1_General_BIN"},
        {"drive that is no folder",
         {"--data-dir", dir.string(), "--platform", "windows", "--drive", "D=/no/such/folder"},
         "/no/such/folder"},
        {"share without its name",
         {"--data-dir", dir.string(), "--platform", "windows", "--share",
          "\\\\nas=" + dir.string()},
         "\\\\nas"},
        {"data folder is a file", {"--data-dir", notAFolder.string(), "--port", "0"}, ""},
        {"unknown TLS version", {"--data-dir", dir.string(), "--tls-versions", "1.2,1.4"}, "1.4"},
        {"certificate without its key",
         {"--data-dir", dir.string(), "--certificate", certificate},
         "--key"},
        {"certificate missing",
         {"--data-dir", dir.string(), "--port", "0", "--certificate", (dir / "none.pem").string(),
          "--key", (dir / "a.key").string()},
         "none.pem"},
        {"key of another certificate",
         {"--data-dir", dir.string(), "--port", "0", "--certificate", certificate, "--key",
          (dir / "b.key").string()},
         "does not match"},
        {"key that is no key",
         {"--data-dir", dir.string(), "--port", "0", "--certificate", certificate, "--key",
          certificate},
         "no PEM private key"},
    };
    for (const auto& c : cases) {
        Outcome o = runToEnd(c.args);
        EXPECT_NE(o.exitCode, 0) << c.name;
        EXPECT_EQ(o.out.find("ready"), std::string::npos) << c.name;
        ASSERT_FALSE(o.err.empty()) << c.name;
        EXPECT_NE(o.err.find(c.mentions), std::string::npos) << c.name << ": " << o.err;
        EXPECT_TRUE(o.err.starts_with("sqlserver-standin: ")) << c.name << ": " << o.err;
    }
    close(holder);
    std::filesystem::remove_all(dir);
}

TEST(StandinProgram, HelpDescribesTheOptions) {
    Outcome o = runToEnd({"--help"});
    EXPECT_EQ(o.exitCode, 0);
    for (const char* option : {"--address", "--port", "--data-dir", "--instance", "--browser-port",
                               "--platform", "--version", "--edition", "--collation", "--drive",
                               "--share", "--test-maintenance-delay-ms"})
        EXPECT_NE(o.out.find(option), std::string::npos) << option;
}

TEST(StandinProgram, ReportsReadyOnceAndStopsCleanlyOnSignals) {
    for (int signal : {SIGTERM, SIGINT}) {
        auto dir = freshDir("signal");
        Running r = spawnStandin({"--port", "0", "--data-dir", dir.string()});
        std::string out = readFrom(r.out, "\n");
        ASSERT_TRUE(out.starts_with("sqlserver-standin: ready on 127.0.0.1:")) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
        close(r.out); // a reader that went away must not matter
        int port = std::stoi(out.substr(out.rfind(':') + 1));

        // A logged-in session and a half-open one do not hold the stop up.
        tdstest::RawTdsClient idle(port);
        tdstest::LoginOptions sa;
        sa.password = "Test-Password-123";
        idle.login(sa);
        tdstest::RawTdsClient silent(port);

        kill(r.pid, signal);
        EXPECT_EQ(waitExit(r.pid), 0) << "signal " << signal;
        EXPECT_TRUE(idle.serverCloses());
        close(r.err);
        std::filesystem::remove_all(dir);
    }
}

} // namespace
