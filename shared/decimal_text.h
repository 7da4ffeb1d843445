// Decimal text of integers, written without the C run-time: the same bytes on every platform,
// compiler and locale.
#pragma once

#include <cstdint>

namespace ostrel {

// Writes `value` as a signed decimal ("%d": a minus sign for negatives, no padding) at `out`,
// without a terminating zero. Returns the position after the last character written.
inline char* writeDecimal(char* out, int32_t value) {
    // Work in the unsigned magnitude so that INT32_MIN needs no special case.
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0u);
    while (count > 0) *out++ = digits[--count];
    return out;
}

// Copies the zero-terminated `text` to `out` without its zero; returns the position after it.
inline char* writeText(char* out, const char* text) {
    while (*text != '\0') *out++ = *text++;
    return out;
}

}  // namespace ostrel
