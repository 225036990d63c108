#pragma once

#include "common/Value.h"

#include <string>

namespace standin {

// A value as text, the way SQL Server writes a number it converts to characters: integers in
// full, floats with 15 significant digits; text as it is; NULL as the empty text.
std::string valueText(const Value& value);

} // namespace standin
