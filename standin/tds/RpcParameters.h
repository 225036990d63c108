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

// Reads the parameter at position `number` (from 1). Throws ProtocolError when a length runs
// past the message, and SqlError for a length or value its type cannot have (8016, 8023) or
// for a type the stand-in cannot hold (binary, sql_variant, xml, user types).
RpcParameter readRpcParameter(ByteReader& in, int number);

} // namespace standin::tds
