#pragma once

#include "common/DateOrder.h"
#include "engine/values/Languages.h"

#include <cstdint>
#include <optional>

namespace standin::engine {

// A session's SET LANGUAGE, DATEFORMAT, DATEFIRST and TEXTSIZE.
struct DateAndTextSettings {
    // SET TEXTSIZE 0 puts back 4 KB; -1 is no limit, the limit of a session that never set
    // one (clients set their own after login).
    static constexpr std::int32_t kDefaultTextSize = 4096;
    static constexpr std::int32_t kUnlimitedTextSize = -1;

    const Language* language = &defaultLanguage();
    DateOrder dateOrder = defaultLanguage().dateOrder;
    int dateFirst = defaultLanguage().dateFirst;
    std::int32_t textSize = kUnlimitedTextSize;

    // A language brings its own date order and first day of the week.
    void setLanguage(const Language& chosen);
    // The bytes of a long value a SELECT returns; nullopt: all of them.
    std::optional<std::int64_t> textByteLimit() const;
};

// The settings of the batch running on this thread, which text-to-date conversions and the
// date functions read wherever they run (SQLite calls them back); the defaults outside a batch.
const DateAndTextSettings& activeDateAndTextSettings();
// A session's settings before any SET: the stand-in's own text of a value reads right by them.
const DateAndTextSettings& defaultDateAndTextSettings();

// Makes a session's settings the active ones while the batch runs; later changes to them show
// at once.
class ActiveDateAndTextSettings {
public:
    explicit ActiveDateAndTextSettings(const DateAndTextSettings& settings);
    ~ActiveDateAndTextSettings();
    ActiveDateAndTextSettings(const ActiveDateAndTextSettings&) = delete;
    ActiveDateAndTextSettings& operator=(const ActiveDateAndTextSettings&) = delete;

private:
    const DateAndTextSettings* outer_;
};

} // namespace standin::engine
