#pragma once

#include <string>

namespace standin::server {

// OpenSSL's queued errors of this thread as one line (emptying the queue); "unknown error"
// when there are none.
std::string openSslErrorText();

} // namespace standin::server
