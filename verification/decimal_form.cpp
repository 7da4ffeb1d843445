#include "decimal_form.h"

#include <charconv>
#include <cmath>

#include "decimal_text.h"

namespace ostrel {

namespace {

// Room for any double in exponent form with up to six decimals: "-1.797693e+308" is 14 characters.
constexpr int kFormRoom = 32;

char* toExponentForm(char* out, double value, int decimals) {
    return std::to_chars(out, out + kFormRoom, value, std::chars_format::scientific, decimals).ptr;
}

int32_t digitAt(const char* text) {
    return *text - '0';
}

}  // namespace

double roundToSevenDigits(double value) {
    if (!std::isfinite(value)) return value;
    char text[kFormRoom];
    const char* end = toExponentForm(text, value, 6);
    // The text of a finite double always reads back, and reading it rounds to nearest.
    double rounded = value;
    std::from_chars(text, end, rounded, std::chars_format::scientific);
    return rounded;
}

ThreeDigitForm threeDigitFormOf(double value) {
    char text[kFormRoom];
    const char* end = toExponentForm(text, value, 2);
    // The text is [-]d.dde(+|-)d...: at least two exponent digits.
    ThreeDigitForm form{};
    const char* p = text;
    form.negative = *p == '-';
    if (form.negative) ++p;
    form.digits = digitAt(p) * 100 + digitAt(p + 2) * 10 + digitAt(p + 3);
    p += 5;  // past "d.dde"
    const bool negativeExponent = *p++ == '-';
    for (; p < end; ++p) form.exponent = form.exponent * 10 + digitAt(p);
    if (negativeExponent) form.exponent = -form.exponent;
    return form;
}

char* writeExponentForm(char* out, double value) {
    if (std::isnan(value)) return writeText(out, "nan");
    if (std::isinf(value)) return writeText(out, value < 0 ? "-inf" : "inf");
    // Never shorter than the field width 3 of "%3.1e": "0.0e+00" already has 7 characters.
    char text[kFormRoom];
    const char* end = toExponentForm(text, value, 1);
    for (const char* p = text; p < end; ++p) *out++ = *p;
    return out;
}

}  // namespace ostrel
