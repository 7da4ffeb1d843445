// Text helpers of the tool: numbers written and read without the C run-time's locale.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::tool {

// The shortest text that reads back as the same value, plain decimals unless the magnitude is
// below 1e-5 or from 1e17 on ("0.1", "-0.0005", "1e+32", "-7.450580596923828e-09").
std::string shortestText(double value);
std::string shortestText(float value);
// The same text written at `out`, which has room for kShortestTextSize characters; returns its end.
inline constexpr size_t kShortestTextSize = 32;
char* writeShortestText(char* out, double value);
char* writeShortestText(char* out, float value);

// `value` to `digits` significant digits, trailing zeros dropped ("%.7g" without the C run-time).
std::string significantText(double value, int digits);

// A decimal number in full ("1.5", "-2e-3", "+4"), surrounding blanks allowed; nothing else, no
// infinities and no NaN.
std::optional<double> parseFiniteNumber(std::string_view text);

// Leading and trailing blanks removed.
std::string_view trimmed(std::string_view text);

}  // namespace ostrel::tool
