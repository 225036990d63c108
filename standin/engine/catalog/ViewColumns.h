#pragma once

#include "common/Value.h"
#include "engine/values/TypeSystem.h"

namespace standin::engine::view_columns {

// The column types the system views are declared with, named as SQL Server names them.
inline ColumnInfo column(const char* name, SqlType type, bool nullable = false) {
    return ColumnInfo{name, type, nullable};
}
inline SqlType bit() {
    return intType(TypeId::Bit);
}
inline SqlType tinyint() {
    return intType(TypeId::TinyInt);
}
inline SqlType smallint() {
    return intType(TypeId::SmallInt);
}
inline SqlType integer() {
    return intType(TypeId::Int);
}
inline SqlType bigint() {
    return intType(TypeId::BigInt);
}
inline SqlType numeric(int precision) {
    return SqlType{TypeId::Decimal, 0, precision, 0};
}
inline SqlType real() {
    return SqlType{TypeId::Float, 4, 0, 0};
}
inline SqlType datetime() {
    return intType(TypeId::DateTime);
}
inline SqlType nchar(int length) {
    return textType(TypeId::NChar, length);
}
inline SqlType nvarchar(int length) {
    return textType(TypeId::NVarChar, length);
}
inline SqlType varchar(int length) {
    return textType(TypeId::VarChar, length);
}
inline SqlType sysname() {
    return nvarchar(128);
}

} // namespace standin::engine::view_columns
