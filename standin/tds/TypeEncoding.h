#pragma once

#include "common/Value.h"
#include "tds/ByteWriter.h"

namespace standin::tds {

// The wire form of each stand-in type, always a nullable (N) type and never PLP:
// integers INTN, bit BITN, decimal DECIMALN, money MONEYN, float FLTN, datetime DATETIMN
// (8 bytes), character types NCHAR/NVARCHAR. char and varchar go out as their national
// forms so that any text the engine holds (Chinese included) reaches the client unchanged,
// whatever code page the client runs in.
void writeTypeInfo(ByteWriter& out, const SqlType& type);

// One value in the form writeTypeInfo announced. A value that does not fit its column
// (a decimal beyond its precision) throws SqlError.
void writeValue(ByteWriter& out, const SqlType& type, const Value& value);

} // namespace standin::tds
