#include "server/OpenSslError.h"

#include <openssl/err.h>

namespace standin::server {

std::string openSslErrorText() {
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        text += (text.empty() ? "" : "; ") + std::string(line);
    }
    return text.empty() ? "unknown error" : text;
}

} // namespace standin::server
