// Any text as a batch: the parser either builds statements or throws SqlError, nothing else.
#include "common/SqlMessage.h"
#include "sql/Parser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view batch(reinterpret_cast<const char*>(data), size);
    try {
        standin::sql::parseBatch(batch);
    } catch (const standin::SqlError& error) {
        if (error.message().number == 0 || error.message().text.empty())
            __builtin_trap(); // every rejection must say why, as SQL Server would
    }
    return 0;
}
