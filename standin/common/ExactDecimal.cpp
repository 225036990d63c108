#include "common/ExactDecimal.h"

#include "common/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace standin {

namespace {

constexpr int kMaxDigits = 38;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The parts of decimal text: sign, integer digits without leading zeros, fraction digits
// without trailing zeros. False when the text is no decimal number.
struct DecimalParts {
    bool negative = false;
    std::string_view integer;
    std::string_view fraction;
};

bool splitDecimal(std::string_view text, DecimalParts& parts) {
    text = trimAsciiBlanks(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        parts.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::size_t point = text.find('.');
    parts.integer = text.substr(0, point);
    parts.fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (parts.integer.empty() && parts.fraction.empty())
        return false;
    if (!std::all_of(parts.integer.begin(), parts.integer.end(), isDigit) ||
        !std::all_of(parts.fraction.begin(), parts.fraction.end(), isDigit))
        return false;
    while (!parts.integer.empty() && parts.integer.front() == '0')
        parts.integer.remove_prefix(1);
    while (!parts.fraction.empty() && parts.fraction.back() == '0')
        parts.fraction.remove_suffix(1);
    if (parts.integer.empty() && parts.fraction.empty())
        parts.negative = false; // zero has no sign
    return true;
}

int compareMagnitudes(const DecimalParts& a, const DecimalParts& b) {
    if (a.integer.size() != b.integer.size())
        return a.integer.size() < b.integer.size() ? -1 : 1;
    if (int order = a.integer.compare(b.integer))
        return order;
    return a.fraction.compare(b.fraction);
}

} // namespace

unsigned __int128 powerOfTen(int exponent) {
    unsigned __int128 result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= 10;
    return result;
}

DecimalParse parseDecimalText(std::string_view text, int scale, ExactDecimal& out) {
    DecimalParts parts;
    if (!splitDecimal(text, parts))
        return DecimalParse::NotANumber;
    out = ExactDecimal{parts.negative, 0, scale};
    const unsigned __int128 limit = powerOfTen(kMaxDigits);
    auto shiftIn = [&](unsigned digit) {
        out.magnitude = out.magnitude * 10 + digit;
        return out.magnitude < limit;
    };
    for (char c : parts.integer)
        if (!shiftIn(static_cast<unsigned>(c - '0')))
            return DecimalParse::TooManyDigits;
    for (std::size_t i = 0; i < static_cast<std::size_t>(scale); ++i)
        if (!shiftIn(i < parts.fraction.size() ? static_cast<unsigned>(parts.fraction[i] - '0')
                                               : 0))
            return DecimalParse::TooManyDigits;
    bool roundsUp = parts.fraction.size() > static_cast<std::size_t>(scale) &&
                    parts.fraction[static_cast<std::size_t>(scale)] >= '5';
    if (roundsUp && ++out.magnitude >= limit)
        return DecimalParse::TooManyDigits;
    return DecimalParse::Ok;
}

int writtenScale(std::string_view text) {
    std::size_t point = text.find('.');
    if (point == std::string_view::npos)
        return 0;
    std::size_t digits = 0;
    for (std::size_t i = point + 1; i < text.size() && isDigit(text[i]); ++i)
        ++digits;
    return static_cast<int>(std::min<std::size_t>(digits, kMaxDigits));
}

std::string floatText(double value) {
    char buffer[400]; // the longest fixed form of a double has 309 digits before the point
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return error == std::errc() ? std::string(buffer, end) : std::string("nan");
}

DecimalParse decimalOf(const Value& value, int scale, ExactDecimal& out) {
    if (auto integer = std::get_if<std::int64_t>(&value))
        return parseDecimalText(std::to_string(*integer), scale, out);
    if (auto real = std::get_if<double>(&value)) {
        if (!std::isfinite(*real))
            return DecimalParse::NotANumber;
        return parseDecimalText(floatText(*real), scale, out);
    }
    if (auto text = std::get_if<std::string>(&value))
        return parseDecimalText(*text, scale, out);
    return DecimalParse::NotANumber;
}

bool fitsPrecision(const ExactDecimal& value, int precision) {
    return value.magnitude < powerOfTen(precision);
}

bool fitsMoney(const ExactDecimal& value, int bytes) {
    const unsigned __int128 highest = static_cast<unsigned __int128>(1) << (8 * bytes - 1);
    return value.negative ? value.magnitude <= highest : value.magnitude < highest;
}

std::string decimalText(const ExactDecimal& value) {
    std::string digits;
    for (unsigned __int128 rest = value.magnitude; rest != 0; rest /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
    if (digits.size() <= static_cast<std::size_t>(value.scale))
        digits.insert(0, static_cast<std::size_t>(value.scale) + 1 - digits.size(), '0');
    if (value.scale > 0)
        digits.insert(digits.size() - static_cast<std::size_t>(value.scale), 1, '.');
    if (value.negative && value.magnitude != 0)
        digits.insert(digits.begin(), '-');
    return digits;
}

int compareDecimalTexts(std::string_view a, std::string_view b) {
    DecimalParts left, right;
    if (!splitDecimal(a, left) || !splitDecimal(b, right))
        return a.compare(b);
    if (left.negative != right.negative)
        return left.negative ? -1 : 1;
    int order = compareMagnitudes(left, right);
    return left.negative ? -order : order;
}

} // namespace standin
