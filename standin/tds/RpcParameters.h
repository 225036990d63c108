#pragma once

#include "engine/interface/BatchParameter.h"
#include "tds/ByteReader.h"

namespace standin::tds {

// One parameter of an RPC request: its name, TYPE_INFO and value, decoded into the type
// the stand-in holds it as (integers, bit, float, decimal/numeric, money, datetime and the
// date and time types, character and national character types, uniqueidentifier as text).
struct RpcParameter {
    BatchParameter parameter; // name without the @; empty when sent by position
    bool output = false;
};

// Reads one parameter. Throws ProtocolError for malformed bytes and SqlError for a type
// the stand-in cannot hold (binary, sql_variant, xml, user types).
RpcParameter readRpcParameter(ByteReader& in);

} // namespace standin::tds
