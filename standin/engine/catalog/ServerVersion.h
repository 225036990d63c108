#pragma once

namespace standin::engine {

// What @@VERSION answers: the SQL Server release whose behaviour the stand-in follows.
inline constexpr const char* kVersionText = "Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) \n"
                                            "\tsqlserver-standin (SQLite storage) on Linux";
// The same release as SERVERPROPERTY gives it.
inline constexpr const char* kProductVersion = "15.0.2000.5";
inline constexpr const char* kProductLevel = "RTM";
inline constexpr const char* kEdition = "Developer Edition (64-bit)";

} // namespace standin::engine
