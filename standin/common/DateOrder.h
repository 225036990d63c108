#pragma once

#include <optional>
#include <string_view>

namespace standin {

// The order SET DATEFORMAT gives the numeric parts of a date written as text: 'dmy' reads
// '03/04/2020' as 3 April.
enum class DateOrder { Mdy, Dmy, Ymd, Ydm, Myd, Dym };

// The order a SET DATEFORMAT name stands for, in any case; nullopt for any other name.
std::optional<DateOrder> dateOrderNamed(std::string_view name);
// Its name as DBCC USEROPTIONS shows it: "mdy".
std::string_view dateOrderName(DateOrder order);

// Where the year, the month and the day stand in the order, 0 to 2.
struct DatePartPositions {
    int year = 0;
    int month = 0;
    int day = 0;
};
DatePartPositions datePartPositions(DateOrder order);

} // namespace standin
