#pragma once

namespace standin::engine {

// What @@VERSION answers: the SQL Server release whose behaviour the stand-in follows.
inline constexpr const char* kVersionText = "Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) \n"
                                            "\tsqlserver-standin (SQLite storage) on Linux";

// The server's collation by name, as the catalog views report it; the protocol sends the same
// collation in its binary form.
inline constexpr const char* kServerCollation = "SQL_Latin1_General_CP1_CI_AS";

} // namespace standin::engine
