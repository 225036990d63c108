#pragma once

#include <string>
#include <vector>

// A program the test starts and owns: it dies with the test process, so an aborted test
// leaves nothing behind, and it is stopped when the object goes.
class ChildProcess {
public:
    // Starts program with its arguments; environment entries NAME=value are added to (or
    // replace those of) the test's own. passFd, when not -1, is given to the child as fd 3.
    ChildProcess(std::vector<std::string> argv, std::vector<std::string> environment = {},
                 int passFd = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    bool running();
    // SIGTERM, then SIGKILL when it has not ended within a few seconds.
    void stop();

private:
    int pid_ = -1;
};

// Runs a command through the shell and returns what it printed, without the last line
// break; throws when it fails. input, when given, goes to its standard input.
std::string runCommand(const std::string& command, const std::string& input = {});
