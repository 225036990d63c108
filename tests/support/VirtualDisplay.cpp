#include "VirtualDisplay.h"

#include <stdexcept>
#include <unistd.h>

VirtualDisplay::VirtualDisplay() {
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
