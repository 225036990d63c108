#include "server/TlsSettings.h"

#include <stdexcept>
#include <string>

namespace standin::server {

std::set<TlsVersion> parseTlsVersions(std::string_view list) {
    static constexpr std::pair<std::string_view, TlsVersion> names[] = {{"1.0", TlsVersion::V1_0},
                                                                        {"1.1", TlsVersion::V1_1},
                                                                        {"1.2", TlsVersion::V1_2},
                                                                        {"1.3", TlsVersion::V1_3}};
    std::set<TlsVersion> versions;
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        bool known = false;
        for (const auto& [text, version] : names)
            if (name == text) {
                versions.insert(version);
                known = true;
            }
        if (!known)
            throw std::invalid_argument("invalid TLS version '" + std::string(name) +
                                        "': give 1.0, 1.1, 1.2 or 1.3");
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (comma != std::string_view::npos && list.empty())
            throw std::invalid_argument("invalid TLS version list: it ends in a comma");
    }
    if (versions.empty())
        throw std::invalid_argument("--tls-versions needs at least one version");
    return versions;
}

} // namespace standin::server
