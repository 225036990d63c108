#include "engine/values/DateAndTextSettings.h"

namespace standin::engine {

namespace {

const DateAndTextSettings kDefaults;
thread_local const DateAndTextSettings* active = nullptr;

} // namespace

void DateAndTextSettings::setLanguage(const Language& chosen) {
    language = &chosen;
    dateOrder = chosen.dateOrder;
    dateFirst = chosen.dateFirst;
}

std::optional<std::int64_t> DateAndTextSettings::textByteLimit() const {
    if (textSize < 0)
        return std::nullopt;
    return textSize;
}

const DateAndTextSettings& activeDateAndTextSettings() {
    return active ? *active : kDefaults;
}

const DateAndTextSettings& defaultDateAndTextSettings() {
    return kDefaults;
}

ActiveDateAndTextSettings::ActiveDateAndTextSettings(const DateAndTextSettings& settings)
    : outer_(active) {
    active = &settings;
}

ActiveDateAndTextSettings::~ActiveDateAndTextSettings() {
    active = outer_;
}

} // namespace standin::engine
