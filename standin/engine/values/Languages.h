#pragma once

#include "common/DateOrder.h"

#include <string_view>

namespace standin::engine {

// A language a session can run under: what SET LANGUAGE and the login's language name, and
// the date order and first day of the week it brings. The stand-in honours only languages
// whose messages and month and day names are its own English ones.
struct Language {
    std::string_view name;  // @@LANGUAGE
    std::string_view alias; // SET LANGUAGE takes either
    DateOrder dateOrder;
    int dateFirst; // 1 Monday to 7 Sunday
};

// us_english: the server's default language.
const Language& defaultLanguage();
// The honoured language of the name or alias, compared as the server's collation does (case
// aside); null for any other.
const Language* languageNamed(std::string_view name);

} // namespace standin::engine
