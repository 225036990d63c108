#pragma once

#include "engine/interface/ServerKind.h"

#include <cstdint>
#include <optional>
#include <string>

namespace standin::engine {

// How an edition names itself: SERVERPROPERTY's Edition, EngineEdition and EditionID. The
// stand-in plays 64-bit builds only.
struct EditionIdentity {
    const char* name; // "Express Edition (64-bit)"
    int engineEdition;
    std::int64_t editionId;
};
const EditionIdentity& editionIdentity(Edition edition);

// @@VERSION as the release writes it on its platform, with the edition's name.
std::string versionText(const ServerKind& kind);

// The machine as sys.dm_os_host_info shows it.
struct HostInfo {
    std::string platform;            // Windows, Linux
    std::string distribution;        // "Windows Server 2019 Standard", "Ubuntu"
    std::string release;             // "10.0"; empty on Linux
    std::optional<std::int64_t> sku; // Windows's product type; none on Linux
};
HostInfo hostInfo(Platform platform);

} // namespace standin::engine
