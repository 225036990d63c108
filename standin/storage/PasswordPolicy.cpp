#include "storage/PasswordPolicy.h"

#include <cstddef>

namespace standin::storage {

bool isStrongSaPassword(std::string_view password) {
    bool upper = false, lower = false, digit = false, symbol = false;
    std::size_t characters = 0;
    for (char c : password) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80)
            continue; // inside a UTF-8 sequence: counted with its lead byte
        ++characters;
        if (byte >= 'A' && byte <= 'Z')
            upper = true;
        else if (byte >= 'a' && byte <= 'z')
            lower = true;
        else if (byte >= '0' && byte <= '9')
            digit = true;
        else
            symbol = true;
    }
    int classes = int{upper} + int{lower} + int{digit} + int{symbol};
    return characters >= 8 && classes >= 3;
}

} // namespace standin::storage
