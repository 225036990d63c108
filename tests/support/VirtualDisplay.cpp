#include "VirtualDisplay.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

// Whether an X client gets through to the display. Once, on a display number another test's
// server had just given up, the tool found no server there.
bool answers(const std::string& display) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (std::system(("xdpyinfo -display " + display + " >/dev/null 2>&1").c_str()) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace

VirtualDisplay::VirtualDisplay() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        start();
        if (answers(name_))
            return;
        server_.reset();
    }
    throw std::runtime_error("Xvfb started three times and no client got through");
}

void VirtualDisplay::start() {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    // Xvfb picks a free display itself and writes its number to fd 3.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24",
                                 "-dpi", "96", "-nolisten", "tcp"},
        std::vector<std::string>{}, fds[1]);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
}
