#pragma once

#include "ChildProcess.h"

#include <memory>
#include <string>

// A private X server (Xvfb, 1024 x 768, 96 dpi, no TCP) on a display number of its own,
// stopped with the object.
class VirtualDisplay {
public:
    VirtualDisplay();
    // ":<number>", for DISPLAY.
    const std::string& name() const { return name_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
};
