#include "common/Messages.h"
#include "engine/values/DateAndTextSettings.h"
#include "engine/values/DateArithmetic.h"
#include "engine/values/ScalarFunctions.h"
#include "engine/values/SqliteFunctions.h"
#include "engine/values/TypeSystem.h"
#include "engine/values/ValueConversion.h"

#include <limits>
#include <sqlite3.h>

namespace standin::engine {

namespace {

DatePart partArgument(sqlite3_value* value) {
    return static_cast<DatePart>(sqlite3_value_int(value));
}

// The value of a date argument; the translator converts every other type first.
Temporal temporalArgument(sqlite3_value* value) {
    if (auto parsed = parseTemporal(textArgument(value)))
        return *parsed;
    throw SqlError(msg::dateConversionFailed());
}

// The moment of the local day and time, as DATEPART and DATEADD read a datetimeoffset.
std::int64_t momentArgument(sqlite3_value* value) {
    return momentOf(temporalArgument(value));
}

// The type the translator passes beside a value: its type id and scale.
SqlType typeArgument(sqlite3_value* id, sqlite3_value* scale) {
    return SqlType{static_cast<TypeId>(sqlite3_value_int(id)), 0, 0, sqlite3_value_int(scale)};
}

// A moment as a value of the type, keeping a datetimeoffset's offset; 517 out of its range.
Value temporalValue(std::int64_t moment, const SqlType& type, const Temporal& original) {
    Temporal value = temporalAt(moment);
    value.offsetMinutes = original.offsetMinutes;
    value.hasOffset = original.hasOffset;
    auto held = atPrecision(value, type);
    if (!held)
        throw SqlError(msg::dateAddOverflow(typeName(type.id)));
    return Value{temporalText(*held, type)};
}

// Runs a date function, turning its SqlError into the call's failure.
template <typename Compute>
void answer(sqlite3_context* context, int count, sqlite3_value** args, Compute compute) {
    if (answeredNull(context, count, args))
        return;
    try {
        setFunctionResult(context, compute());
    } catch (const SqlError& error) {
        raiseSqlError(context, error.message());
    }
}

void datePartOf(sqlite3_context* context, int count, sqlite3_value** args) {
    answer(context, count, args, [&] {
        return Value{datePart(partArgument(args[0]), momentArgument(args[1]),
                              activeDateAndTextSettings().dateFirst)};
    });
}

void dateNameOf(sqlite3_context* context, int count, sqlite3_value** args) {
    answer(context, count, args, [&] {
        return Value{dateName(partArgument(args[0]), momentArgument(args[1]),
                              activeDateAndTextSettings().dateFirst)};
    });
}

// tsql_dateadd(part, count, date, type id, scale): the result is of the date's type.
void dateAddTo(sqlite3_context* context, int count, sqlite3_value** args) {
    answer(context, count, args, [&] {
        const Temporal date = temporalArgument(args[2]);
        const SqlType type = typeArgument(args[3], args[4]);
        auto moment = dateAdd(partArgument(args[0]), sqlite3_value_int64(args[1]), momentOf(date));
        if (!moment)
            throw SqlError(msg::dateAddOverflow(typeName(type.id)));
        return temporalValue(*moment, type, date);
    });
}

// Values with an offset differ by their UTC moments.
void dateDiffOf(sqlite3_context* context, int count, sqlite3_value** args) {
    answer(context, count, args, [&] {
        std::int64_t difference =
            dateDiff(partArgument(args[0]), momentOf(toUtc(temporalArgument(args[1]))),
                     momentOf(toUtc(temporalArgument(args[2]))));
        if (difference > std::numeric_limits<std::int32_t>::max() ||
            difference < std::numeric_limits<std::int32_t>::min())
            throw SqlError(msg::dateDiffOverflow());
        return Value{difference};
    });
}

void endOfMonthOf(sqlite3_context* context, int count, sqlite3_value** args) {
    answer(context, count, args, [&] {
        const SqlType date = temporalType(TypeId::Date);
        auto moment = endOfMonth(momentArgument(args[0]), sqlite3_value_int64(args[1]));
        if (!moment)
            throw SqlError(msg::dateAddOverflow(typeName(date.id)));
        return temporalValue(*moment, date, Temporal{});
    });
}

// tsql_utc(datetimeoffset): the UTC moment as datetime2(7) text, which compares and sorts
// as the moments do whatever the offsets.
void utcOf(sqlite3_context* context, int count, sqlite3_value** args) {
    answer(context, count, args, [&] {
        return Value{
            temporalText(toUtc(temporalArgument(args[0])), temporalType(TypeId::DateTime2, 7))};
    });
}

// tsql_datetime_exact(datetime): the datetime as datetime2(7) text with its exact fraction.
// datetime keeps 1/300 s, which its text shows to the millisecond (.003 for 1/300); the finer
// types take the fraction itself (.0033333), as SQL Server converts it.
void exactDateTimeOf(sqlite3_context* context, int count, sqlite3_value** args) {
    answer(context, count, args, [&] {
        Temporal value = temporalArgument(args[0]);
        value.ticks = (dateTimeUnits(value.ticks) * kTicksPerSecond + 150) / 300;
        return Value{temporalText(value, temporalType(TypeId::DateTime2, 7))};
    });
}

} // namespace

void registerDateFunctions(sqlite3* db) {
    static const ScalarFunction functions[] = {
        {"tsql_datepart", 2, datePartOf},
        {"tsql_datename", 2, dateNameOf},
        {"tsql_dateadd", 5, dateAddTo},
        {"tsql_datediff", 3, dateDiffOf},
        {"tsql_eomonth", 2, endOfMonthOf},
        {"tsql_utc", 1, utcOf},
        {"tsql_datetime_exact", 1, exactDateTimeOf},
    };
    registerScalarFunctions(db, functions);
}

} // namespace standin::engine
