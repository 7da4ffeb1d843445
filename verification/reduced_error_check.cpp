// The reduced-error check and its two report texts.
#include <cmath>
#include <cstddef>

#include "decimal_form.h"
#include "decimal_text.h"
#include "powers_of_ten.h"
#include "verification_checks.h"

namespace ostrel {

namespace {

// Both texts are composed here and then copied to the caller: a text for a null pointer is
// composed all the same and discarded. 32 bytes exceed the longest text.
struct Text {
    char chars[32];
    char* end = chars;
};

constexpr char kAboveHundred[] = ">100.0";
constexpr char kBelowMinusHundred[] = "> -100.0";

// A count at or above this has no i32 value: the error is shown as out of range.
constexpr double kCountLimit = 2147483648.0;

// Writes `count` (0..100) in units of 10^-decimals (0..5): 15 with 2 decimals is "0.15", 100 with
// 2 decimals "1.00", 15 with none "15".
char* writeScaledCount(char* out, int32_t count, int32_t decimals) {
    int32_t scale = 1;
    for (int32_t i = 0; i < decimals; ++i) scale *= 10;
    out = writeDecimal(out, count / scale);
    if (decimals == 0) return out;
    *out++ = '.';
    const int32_t fraction = count % scale;
    for (int32_t unit = scale / 10; unit > 0; unit /= 10)
        *out++ = static_cast<char>('0' + fraction / unit % 10);
    return out;
}

// Writes [first, last) right-aligned in `width` columns; a longer text is written whole.
char* writeRightAligned(char* out, const char* first, const char* last, ptrdiff_t width) {
    for (ptrdiff_t pad = width - (last - first); pad > 0; --pad) *out++ = ' ';
    while (first < last) *out++ = *first++;
    return out;
}

// The permissible error rounded to two significant digits, beside which the error is judged.
struct Tolerance {
    int32_t decade;    // E: the decimal exponent of the permissible error's leading digit
    int32_t mantissa;  // T: the two digits in units of 10^(E-1), 10..100; 0 when not positive
};

Tolerance toleranceOf(double permissibleError) {
    const ThreeDigitForm form = threeDigitFormOf(permissibleError);
    // Only a positive permissible error has a mantissa; zero and negative ones allow nothing.
    const int32_t digits = form.negative ? 0 : form.digits;
    return {form.exponent, (digits + 5) / 10};
}

// Decades of the permissible error that the tolerance text shows in fixed point, with 1 - E
// decimals; the others are shown in exponent form.
constexpr int32_t kFixedToleranceHighest = 1;
constexpr int32_t kFixedToleranceLowest = -4;

void writeToleranceText(Text& text, double permissibleError, const Tolerance& tolerance) {
    if (tolerance.decade > kFixedToleranceHighest || tolerance.decade < kFixedToleranceLowest) {
        text.end = writeExponentForm(text.end, permissibleError);
        return;
    }
    // T = 100 (mantissas 9.95..9.99) needs one more digit than two-digit T and keeps its decimals:
    // 0.995 shows as "  1.00", the value it rounds to.
    char field[16];
    const char* fieldEnd = writeScaledCount(field, tolerance.mantissa, 1 - tolerance.decade);
    text.end = writeRightAligned(text.end, field, fieldEnd, 6);
}

// Decades of the displayed error count that the reduced-error text shows in fixed point.
constexpr int32_t kFixedErrorHighest = 0;
constexpr int32_t kFixedErrorLowest = -5;

// Writes a count of at most two digits in units of 10^decade (kFixedErrorLowest..0). A text that is
// not negative is a space and then six right-aligned columns ("   0.15"). A negative text of
// decades 0 and -1 puts the minus sign inside the six columns ("  -1.5"); below them it puts it in
// the column that holds the space ("  -0.15"), the fixed "0." leaving no spare column.
void writeFixedError(Text& text, bool negative, int32_t count, int32_t decade) {
    char field[16];
    char* fieldEnd = field;
    if (negative) *fieldEnd++ = '-';
    fieldEnd = writeScaledCount(fieldEnd, count, -decade);
    ptrdiff_t width = 7;
    if (!negative) {
        *text.end++ = ' ';
        width = 6;
    } else if (decade >= -1) {
        width = 6;
    }
    text.end = writeRightAligned(text.end, field, fieldEnd, width);
}

void writeOutOfRange(Text& text, bool negative) {
    text.end = writeText(text.end, negative ? kBelowMinusHundred : kAboveHundred);
}

void deliver(char* buffer, const Text& text) {
    if (buffer == nullptr) return;
    for (const char* p = text.chars; p < text.end; ++p) *buffer++ = *p;
    *buffer = '\0';
}

// Forms both texts and returns the verdict.
int32_t judge(double normalisingValue, double referenceValue, double measuredValue,
              double permissibleError, Text& tolerance, Text& error) {
    // The reduced error in percent, in this order: difference, product, quotient.
    const double reducedError = (measuredValue - referenceValue) * 100.0 / normalisingValue;
    const bool negative = reducedError < 0.0;
    const double magnitude = magnitudeOf(reducedError);
    // The exponent form shows the magnitude, signed when negative: -a for a negative r and r itself
    // otherwise, so r as it is. A negative zero is not negative, and is its own magnitude: it is
    // shown as "-0.0e+00".
    const double shownError = reducedError;

    if (!std::isfinite(permissibleError)) {
        // No decade to judge in: the check fails, and the error is shown as it is.
        tolerance.end = writeExponentForm(tolerance.end, permissibleError);
        if (std::isinf(magnitude))
            writeOutOfRange(error, negative);
        else
            error.end = writeExponentForm(error.end, shownError);
        return OSTREL_CHECK_FAILS;
    }

    const Tolerance limit = toleranceOf(permissibleError);
    writeToleranceText(tolerance, permissibleError, limit);
    if (std::isnan(reducedError)) {
        error.end = writeExponentForm(error.end, reducedError);
        return OSTREL_CHECK_FAILS;
    }

    // The magnitude rounded half up in units of 10^(E-1), the unit of T. A zero magnitude counts 0
    // even where that power overflows (E <= -308).
    const double scaled = (magnitude == 0.0 ? 0.0 : magnitude * powerOfTen(1 - limit.decade)) + 0.5;
    if (!(scaled < kCountLimit)) {
        writeOutOfRange(error, negative);
        return OSTREL_CHECK_FAILS;
    }
    int32_t count = static_cast<int32_t>(scaled);
    // A nonzero difference never counts, or shows, as no error at all.
    if (count == 0 && measuredValue != referenceValue) count = 1;
    const int32_t result = count > limit.mantissa ? OSTREL_CHECK_FAILS : OSTREL_CHECK_PASSES;

    // Down to two digits, one digit at a time: 1045 -> 105 -> 11, not 10. Each step is
    // (count + 5) / 10, written so that counts near 2^31 do not overflow.
    int32_t decade = limit.decade - 1;
    while (count >= 100) {
        count = count / 10 + (count % 10 >= 5 ? 1 : 0);
        ++decade;
    }
    // A permissible error of decade 2 or more starts the count above every fixed row, where each
    // error would read as out of range: its error is shown in exponent form, as is its tolerance.
    if (limit.decade > kFixedToleranceHighest || decade < kFixedErrorLowest)
        error.end = writeExponentForm(error.end, shownError);
    else if (decade > kFixedErrorHighest)
        writeOutOfRange(error, negative);
    else
        writeFixedError(error, negative, count, decade);
    return result;
}

}  // namespace

int32_t checkValueProc(double normalisingValue, double referenceValue, double measuredValue,
                       double permissibleError, char* toleranceText, char* reducedErrorText) {
    Text tolerance;
    Text error;
    const int32_t result =
        judge(normalisingValue, referenceValue, measuredValue, permissibleError, tolerance, error);
    // The tolerance text first: a buffer given for both ends up with the reduced-error text.
    deliver(toleranceText, tolerance);
    deliver(reducedErrorText, error);
    return result;
}

}  // namespace ostrel
