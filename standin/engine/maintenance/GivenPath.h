#pragma once

#include "engine/values/ServerPaths.h"

#include <filesystem>
#include <string>

namespace standin::maintenance {

// A path a statement was given: as the client wrote it, which its messages show, and the
// file of this machine it names.
struct GivenPath {
    std::string shown;
    engine::HostPath host;

    const std::filesystem::path& file() const { return host.path; }
};

inline GivenPath givenPath(const engine::ServerPaths& paths, const std::string& text) {
    return {text, paths.toHost(text)};
}

} // namespace standin::maintenance
