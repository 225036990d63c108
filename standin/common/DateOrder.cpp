#include "common/DateOrder.h"

#include "common/AsciiCase.h"

#include <iterator>

namespace standin {

namespace {

constexpr std::string_view kNames[] = {"mdy", "dmy", "ymd", "ydm", "myd", "dym"};

} // namespace

std::optional<DateOrder> dateOrderNamed(std::string_view name) {
    const std::string lower = asciiLower(name);
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        if (lower == kNames[i])
            return static_cast<DateOrder>(i);
    return std::nullopt;
}

std::string_view dateOrderName(DateOrder order) {
    return kNames[static_cast<std::size_t>(order)];
}

DatePartPositions datePartPositions(DateOrder order) {
    const std::string_view name = dateOrderName(order);
    return DatePartPositions{static_cast<int>(name.find('y')), static_cast<int>(name.find('m')),
                             static_cast<int>(name.find('d'))};
}

} // namespace standin
