#pragma once

#include "common/ServerCollation.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace standin {

// Which SQL Server the stand-in plays: the kind of machine it runs on, the release, the
// edition and the default collation, as a shop's server has them.
enum class Platform { Linux, Windows };
enum class Release { V2005, V2008, V2008R2, V2012, V2014, V2016, V2017, V2019, V2022 };
enum class Edition { Express, Standard, Enterprise, Developer };

struct ServerKind {
    Platform platform = Platform::Linux;
    Release release = Release::V2019;
    Edition edition = Edition::Developer;
    // The server's default collation, which new databases inherit.
    std::string collation = "SQL_Latin1_General_CP1_CI_AS";
    // On Windows: drive letters (upper case) and UNC shares ("\\HOST\SHARE", as typed) and
    // the folders of this machine that stand for them.
    std::map<char, std::filesystem::path> drives;
    std::map<std::string, std::filesystem::path> shares;
};

namespace detail {

template <typename Value, std::size_t N>
std::optional<Value> named(std::string_view name,
                           const std::pair<std::string_view, Value> (&names)[N]) {
    for (const auto& [text, value] : names)
        if (name == text)
            return value;
    return std::nullopt;
}

} // namespace detail

// The names the command line uses, "2008R2", "express", "windows"; empty for a name it
// does not know.
inline std::optional<Release> releaseNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Release> names[] = {
        {"2005", Release::V2005}, {"2008", Release::V2008}, {"2008R2", Release::V2008R2},
        {"2012", Release::V2012}, {"2014", Release::V2014}, {"2016", Release::V2016},
        {"2017", Release::V2017}, {"2019", Release::V2019}, {"2022", Release::V2022}};
    return detail::named(name, names);
}

inline std::optional<Edition> editionNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Edition> names[] = {
        {"express", Edition::Express},
        {"standard", Edition::Standard},
        {"enterprise", Edition::Enterprise},
        {"developer", Edition::Developer}};
    return detail::named(name, names);
}

inline std::optional<Platform> platformNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Platform> names[] = {
        {"linux", Platform::Linux}, {"windows", Platform::Windows}};
    return detail::named(name, names);
}

// The default collations the stand-in can play.
inline bool isPlayableCollation(std::string_view name) {
    return collationNamed(name).has_value();
}

} // namespace standin
