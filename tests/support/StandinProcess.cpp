#include "StandinProcess.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <random>
#include <regex>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

std::string randomPassword() {
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, 61);
    const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string password = "Sa-";
    for (int i = 0; i < 16; ++i)
        password += alphabet[pick(device)];
    return password;
}

std::filesystem::path makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "standin-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    return pattern;
}

// Reads the child's output until the ready line shows the port, or fails after a time limit.
// Returns the output up to the ready line.
std::string waitForReadyLine(int fd, int pid) {
    static const std::regex ready(R"(ready on [0-9.]+:[0-9]+)");
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            std::array<char, 512> buffer{};
            ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            seen.append(buffer.data(), static_cast<size_t>(n));
            if (std::regex_search(seen, ready))
                return seen;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            throw std::runtime_error("sqlserver-standin exited before it was ready: " + seen);
    }
    throw std::runtime_error("sqlserver-standin did not report ready: " + seen);
}

// The number the pattern's group finds in the output; 0 when it is not there.
int portAfter(const std::string& output, const char* pattern) {
    std::smatch match;
    return std::regex_search(output, match, std::regex(pattern)) ? std::stoi(match[1]) : 0;
}

} // namespace

StandinProcess::StandinProcess(std::filesystem::path dataDir, std::string saPassword,
                               std::vector<std::string> extraArguments,
                               std::vector<std::string> launcher)
    : dataDir_(std::move(dataDir)),
      saPassword_(saPassword.empty() ? randomPassword() : std::move(saPassword)),
      extraArguments_(std::move(extraArguments)), launcher_(std::move(launcher)) {
    if (dataDir_.empty()) {
        dataDir_ = makeTempDir();
        ownsDataDir_ = true;
    }
    start();
}

StandinProcess::~StandinProcess() {
    stop();
    if (ownsDataDir_) {
        std::error_code ignored;
        std::filesystem::remove_all(dataDir_, ignored);
    }
}

std::string StandinProcess::dataSource() const {
    return "127.0.0.1," + std::to_string(port_);
}

// TLS declined: under LeakSanitizer, FreeTDS 1.3.17's login-only TLS (GnuTLS) makes the
// sanitizer's tracer crash at some test processes' exit. The encryption tests ask for TLS
// themselves.
std::string StandinProcess::odbcConnectionString(const std::string& database) const {
    return "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(port_) +
           ";TDS_Version=7.4;UID=sa;PWD={" + saPassword_ + "};DATABASE=" + database +
           ";Encryption=off;";
}

void StandinProcess::start() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> args = launcher_;
    const std::vector<std::string> server = {
        standinBinary(), "--address", "127.0.0.1", "--port", "0", "--data-dir", dataDir_.string()};
    args.insert(args.end(), server.begin(), server.end());
    args.insert(args.end(), extraArguments_.begin(), extraArguments_.end());
    const std::string program = args.front();
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "MSSQL_SA_PASSWORD=", 18) != 0)
            envStrings.emplace_back(*e);
    envStrings.push_back("MSSQL_SA_PASSWORD=" + saPassword_);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
    }
    if (pid == 0) {
        // Only async-signal-safe calls here. The server dies with the test process, so a
        // test that aborts leaves no stand-in behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(pipeFds[1]);
    pid_ = pid;
    try {
        const std::string output = waitForReadyLine(pipeFds[0], pid_);
        port_ = portAfter(output, R"(ready on [0-9.]+:([0-9]+))");
        browserPort_ = portAfter(output, R"(Browser on UDP [0-9.]+:([0-9]+))");
    } catch (...) {
        close(pipeFds[0]);
        kill();
        throw;
    }
    close(pipeFds[0]); // the server's later output goes to a closed pipe: it must not care
}

void StandinProcess::stop() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        usleep(50'000);
    }
    kill();
}

void StandinProcess::kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

void StandinProcess::restart() {
    stop();
    start();
}

} // namespace testsupport
