#pragma once

#include <stdexcept>

namespace standin::tds {

// Input from a client that does not follow the protocol. It ends that client's session
// and nothing else.
class ProtocolError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace standin::tds
