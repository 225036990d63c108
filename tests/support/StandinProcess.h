#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Starts the real sqlserver-standin on a free loopback port with a fresh data folder,
// waits for its ready line and stops it on destruction. The sa password is a fresh
// random text for each instance unless one is given.
class StandinProcess {
public:
    // dataDir empty: a new temporary folder, removed afterwards. saPassword empty: random.
    // extraArguments go to the command line after the usual ones. launcher, when given, is
    // a command (its program by full path) that starts the server, given as its last
    // arguments, in a setting of its own: e.g. unshare, for another machine's host name and
    // folders. It must end by executing the server in its own process.
    explicit StandinProcess(std::filesystem::path dataDir = {}, std::string saPassword = {},
                            std::vector<std::string> extraArguments = {},
                            std::vector<std::string> launcher = {});
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    int port() const { return port_; }
    // The UDP port of its SQL Server Browser, when started as a named instance; else 0.
    int browserPort() const { return browserPort_; }
    int pid() const { return pid_; }
    const std::string& saPassword() const { return saPassword_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }

    // "127.0.0.1,<port>": the server as the tool's connection text names it.
    std::string dataSource() const;
    // An ODBC connection string for the FreeTDS driver, logged in as sa.
    std::string odbcConnectionString(const std::string& database = "master") const;

    // Stops the process with SIGKILL (crash tests) and waits for it.
    void kill();
    // Starts it again on the same folder and a new port (after kill()).
    void restart();

private:
    void start();
    void stop();

    std::filesystem::path dataDir_;
    bool ownsDataDir_ = false;
    std::string saPassword_;
    std::vector<std::string> extraArguments_;
    std::vector<std::string> launcher_;
    int pid_ = -1;
    int port_ = 0;
    int browserPort_ = 0;
};

// Path of the built sqlserver-standin, compiled in by CMake.
std::string standinBinary();

} // namespace testsupport
