/*
 * Turns numbers into text and back through std::to_chars and std::from_chars, so that a decimal
 * comma in the user's locale changes nothing. The public overloads for double and float share one
 * template, as the shortest digits depend on the type. Reading trims the text first and then
 * insists that the whole rest is one number.
 */
#include "text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace ostrel::tool {

namespace {

// Shortest round-trip digits: plain decimals for magnitudes from 1e-5 to below 1e17, exponent
// form outside (where plain decimals would run long).
template <class Number>
char* writeShortest(char* out, Number value) {
    char* end = out + kShortestTextSize;
    char* last = std::to_chars(out, end, value, std::chars_format::scientific).ptr;
    // Infinities and NaN have no 'e' in their text: the exponent stays 0 and the fixed form writes
    // the same word again.
    const char* e = std::find(out, last, 'e');
    int exponent = 0;
    // from_chars refuses a plus sign, so the one in "1e+17" is stepped over; a minus is read as
    // part of the number.
    if (e != last) std::from_chars(e + 1 + (e[1] == '+'), last, exponent);
    // 0.00005 comes out first as "5e-05", exponent -5, and is rewritten as "0.00005"; 1e17 keeps
    // "1e+17".
    if (value == 0 || (exponent >= -5 && exponent < 17))
        last = std::to_chars(out, end, value, std::chars_format::fixed).ptr;
    return last;
}

template <class Number>
std::string toChars(Number value) {
    char buffer[kShortestTextSize];
    return std::string(buffer, writeShortest(buffer, value));
}

}  // namespace

std::string shortestText(double value) {
    return toChars(value);
}
std::string shortestText(float value) {
    return toChars(value);
}
char* writeShortestText(char* out, double value) {
    return writeShortest(out, value);
}
char* writeShortestText(char* out, float value) {
    return writeShortest(out, value);
}

std::string significantText(double value, int digits) {
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return std::string(buffer, result.ptr);
}

// The result is a view into the caller's characters and must not outlive them; text of blanks
// alone gives an empty view.
std::string_view trimmed(std::string_view text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::optional<double> parseFiniteNumber(std::string_view text) {
    text = trimmed(text);
    // from_chars takes no plus sign; a single one in front is accepted here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // "1.5x" stops before the x and "1e999" is out of range: both give no value.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace ostrel::tool
