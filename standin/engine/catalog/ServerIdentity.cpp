#include "engine/catalog/ServerIdentity.h"

#include "engine/catalog/ServerRelease.h"

#include <fstream>

namespace standin::engine {

namespace {

// A field of /etc/os-release ("NAME", "PRETTY_NAME") without its quotes; empty when missing.
std::string osReleaseField(const std::string& field) {
    std::ifstream release("/etc/os-release");
    const std::string prefix = field + "=";
    for (std::string line; std::getline(release, line);) {
        if (!line.starts_with(prefix))
            continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

// What @@VERSION names after "on": the Windows the release runs on, or this machine's
// distribution as SQL Server for Linux names it.
std::string hostText(const ServerKind& kind) {
    if (kind.platform == Platform::Windows)
        return serverRelease(kind.release).windowsVersionText;
    const std::string distribution = osReleaseField("PRETTY_NAME");
    return "Linux (" + (distribution.empty() ? std::string("Linux") : distribution) + ") <X64>";
}

} // namespace

const EditionIdentity& editionIdentity(Edition edition) {
    static const EditionIdentity express{"Express Edition (64-bit)", 4, -1592396055};
    static const EditionIdentity standard{"Standard Edition (64-bit)", 2, -1534726760};
    static const EditionIdentity enterprise{"Enterprise Edition (64-bit)", 3, 1804890536};
    static const EditionIdentity developer{"Developer Edition (64-bit)", 3, -2117995310};
    switch (edition) {
    case Edition::Express:
        return express;
    case Edition::Standard:
        return standard;
    case Edition::Enterprise:
        return enterprise;
    case Edition::Developer:
        break;
    }
    return developer;
}

std::string versionText(const ServerKind& kind) {
    const ServerRelease& release = serverRelease(kind.release);
    return std::string("Microsoft SQL Server ") + release.name + release.versionLabel + " - " +
           release.productVersion + " (X64) \n\t" + release.buildDate + " \n\t" +
           release.copyright + "\n\t" + editionIdentity(kind.edition).name + " on " +
           hostText(kind);
}

// SQL Server for Linux leaves the release empty and has no SKU; on Windows Server 2019
// Standard the SKU is its product type, PRODUCT_STANDARD_SERVER.
HostInfo hostInfo(Platform platform) {
    if (platform == Platform::Windows)
        return {"Windows", "Windows Server 2019 Standard", "10.0", 7};
    const std::string name = osReleaseField("NAME");
    return {"Linux", name.empty() ? std::string("Linux") : name, "", std::nullopt};
}

} // namespace standin::engine
