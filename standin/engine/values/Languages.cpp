#include "engine/values/Languages.h"

#include "common/AsciiCase.h"

namespace standin::engine {

namespace {

// British shares us_english's messages and names; only its date order and week differ.
constexpr Language kLanguages[] = {
    {"us_english", "English", DateOrder::Mdy, 7},
    {"British", "British English", DateOrder::Dmy, 1},
};

} // namespace

const Language& defaultLanguage() {
    return kLanguages[0];
}

const Language* languageNamed(std::string_view name) {
    for (const Language& language : kLanguages)
        if (equalIgnoringAsciiCase(name, language.name) ||
            equalIgnoringAsciiCase(name, language.alias))
            return &language;
    return nullptr;
}

} // namespace standin::engine
