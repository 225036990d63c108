#pragma once

#include "common/Value.h"

#include <string>
#include <string_view>

namespace standin {

// A decimal, numeric or money value held exactly: a magnitude of at most 38 digits scaled
// by 10^scale, so that 12345678901234567891 and 922337203685477.5807 keep every digit that
// a double would lose.
struct ExactDecimal {
    bool negative = false;
    unsigned __int128 magnitude = 0;
    int scale = 0;
};

enum class DecimalParse { Ok, NotANumber, TooManyDigits };

// Decimal text as T-SQL writes it (sign, digits, optional point and digits, surrounding
// blanks), rounded half away from zero to the scale.
DecimalParse parseDecimalText(std::string_view text, int scale, ExactDecimal& out);
// Scale: the digits after the point as written (at most 38).
int writtenScale(std::string_view text);

// 10^exponent, for exponents 0 to 38.
unsigned __int128 powerOfTen(int exponent);

// A float as the shortest fixed-point text that reads back as the same float.
std::string floatText(double value);

// Any stored value at the scale: integers exactly, floats by their shortest exact text.
DecimalParse decimalOf(const Value& value, int scale, ExactDecimal& out);

// Whether the value has at most `precision` digits in all.
bool fitsPrecision(const ExactDecimal& value, int precision);

// Whether a value at scale 4 lies in money's range, -922337203685477.5808 to
// 922337203685477.5807: a 64-bit count of ten-thousandths.
// Whether the value fits money of 8 bytes, or smallmoney of 4: ten-thousandths in a signed
// integer of that size.
bool fitsMoney(const ExactDecimal& value, int bytes = 8);

// The canonical text: "-12.50", "0.0000"; never a negative zero.
std::string decimalText(const ExactDecimal& value);

// Numeric order of two decimal texts whatever their scales: <0, 0, >0.
int compareDecimalTexts(std::string_view a, std::string_view b);

} // namespace standin
