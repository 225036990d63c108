#pragma once

namespace standin::engine {

// The server's collation by name, as the catalog views report it; the protocol sends the same
// collation in its binary form.
inline constexpr const char* kServerCollation = "SQL_Latin1_General_CP1_CI_AS";

} // namespace standin::engine
