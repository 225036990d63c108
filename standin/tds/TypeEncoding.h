#pragma once

#include "common/Value.h"
#include "tds/ByteWriter.h"
#include "tds/TdsVersion.h"

namespace standin::tds {

// The wire form of each stand-in type, always a nullable (N) type:
// integers INTN, bit BITN, decimal DECIMALN, money MONEYN, float FLTN, datetime DATETIMN
// (8 bytes) and smalldatetime DATETIMN (4 bytes), from 7.3 on date DATEN, time TIMEN,
// datetime2 DATETIME2N and datetimeoffset DATETIMEOFFSETN (before 7.3 these four go as their
// text in NVARCHAR, as older clients know no such types), nchar/nvarchar NCHAR/NVARCHAR in
// UTF-16, char/varchar BIGCHAR/BIGVARCHAR in the server's code page with its length in bytes.
// Text longer than those carry ((max) types, nvarchar over 4,000 characters) goes as PLP from
// 7.2 on; before 7.2 it is refused where it is too long.
void writeTypeInfo(ByteWriter& out, const SqlType& type, TdsVersion version);

// One value in the form writeTypeInfo announced. A value that does not fit its column
// (a decimal beyond its precision) throws SqlError.
void writeValue(ByteWriter& out, const SqlType& type, const Value& value, TdsVersion version);

} // namespace standin::tds
