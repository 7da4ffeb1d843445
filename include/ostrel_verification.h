/*
 * ostrel_verification.h — the verification checks that both libraries
 * export, each under its own prefix (ostrelMath_, ostrelmMath_). The two
 * libraries' checks behave identically; this header is their manual, and
 * each library's public header declares the pair under its prefix.
 *
 * The checks read only their arguments, write only the outputs named below,
 * keep no state and take no lock: calls may run concurrently as long as they
 * do not share an output. The verdict is OSTREL_CHECK_FAILS (1) or
 * OSTREL_CHECK_PASSES (0); there is no other status. Texts are ASCII and do
 * not depend on the C run-time or the locale.
 *
 * ------------------------------------------------------------------------
 * <prefix>povCheckValueAbs(referenceValue, measuredValue, tolerance,
 *                          difference)
 *
 *   Absolute tolerance check. Each value is rounded to seven significant
 *   digits: correctly rounded in decimal (exact ties to even) and read back
 *   as the nearest double, as the "%.6e" / "%lf" round trip of a correct C
 *   library does (12345678 -> 12345680, 1.00000004 -> 1). The difference is
 *   |rounded reference - rounded measured value|. The check fails when
 *       tolerance * 1.000000001 < difference
 *   (the factor is the double 0x3FF000000044B830; the product in double;
 *   the tolerance itself is not rounded), so a difference equal to the
 *   tolerance, or above it by less than 1e-9 of it, passes. A negative
 *   tolerance fails every check.
 *
 *   The difference is stored through `difference` unless it is null (then
 *   only the verdict is delivered); `difference` needs 4-byte alignment only.
 *
 *   Arguments that are infinite or not a number: such a check cannot be
 *   judged and fails (1), whichever argument it is, the tolerance included.
 *   Non-finite values are taken unrounded, so the difference stored is
 *   infinite or not a number (for instance +inf against 5 gives +inf,
 *   +inf against +inf gives NaN).
 *
 * ------------------------------------------------------------------------
 * <prefix>povCheckValueProc(normalisingValue, referenceValue, measuredValue,
 *                           permissibleError, toleranceText,
 *                           reducedErrorText)
 *
 *   Reduced-error check. r = (measuredValue - referenceValue) * 100 /
 *   normalisingValue in double, in that order; r is negative only when
 *   r < 0 (negative zero is not negative); a is -r for a negative r and r
 *   itself otherwise (a negative zero r is its own a).
 *
 *   From permissibleError written with two decimals in exponent form
 *   ("%.2e", correctly rounded) come its decade exponent E (0.15 ->
 *   "1.50e-01" -> -1) and its three-digit mantissa m (150); m is 0 for a
 *   zero or negative permissible error, whose E is that of its magnitude.
 *   T = (m + 5) / 10 in integers is the permissible error rounded to two
 *   digits in units of 10^(E-1).
 *
 *   Tolerance text (at most 9 characters):
 *     E = 1 .. -4  T in units of 10^(E-1), with 1-E decimals, right-aligned
 *                  in 6 columns (row -4 is 7 wide): "    15", "   1.5",
 *                  "  0.15", " 0.015", "0.0015", "0.00015"
 *     other E      permissibleError itself as "%3.1e": "1.5e+02", "1.0e-05"
 *
 *   The error count N is trunc(a * 10^(1-E) + 0.5), where 10^(1-E) is the
 *   double nearest to that power of ten (infinite above 1e308). When that
 *   sum is 2^31 or more, or infinite (for instance a zero normalisingValue
 *   with differing values), the check fails and the reduced-error text is
 *   ">100.0", or "> -100.0" for a negative r. Otherwise N becomes 1 if it is
 *   0 while the measured value differs from the reference, and the check
 *   fails when N > T. Then N is reduced to two digits one digit at a time
 *   (while N >= 100: N = (N + 5) / 10, one decade coarser), starting in the
 *   decade D = E - 1; 1045 -> 105 -> 11.
 *
 *   Reduced-error text (at most 9 characters), by the final decade D:
 *     D = 0 .. -5  N with -D decimals; not negative: one space, then
 *                  right-aligned in 6 columns ("     15", "    1.5",
 *                  "   0.15", "  0.015", " 0.0015", " 0.00015"); negative:
 *                  the minus sign inside the 6 columns for D = 0 and -1
 *                  ("   -15", "  -1.5"); below them in place of a space
 *                  of the not-negative text, the one before "0.": column
 *                  3 for D = -2 ("  -0.15"), 2 for D = -3 (" -0.015"), 1
 *                  for D = -4 and -5 ("-0.0015", "-0.00015")
 *     D >= 1       ">100.0" or "> -100.0"
 *     D <= -6      a, signed when r is negative, as "%3.1e": "3.0e-06",
 *                  "-3.0e-06", "0.0e+00", and "-0.0e+00" for a negative zero
 *                  r (a zero difference over a negative normalisingValue,
 *                  or a negative r that underflows to zero)
 *
 *   Each text goes into its buffer, zero-terminated; no byte beyond the
 *   terminating zero is written. A buffer of 10 bytes holds either text. A
 *   null text pointer is allowed: that text is formed and discarded. The
 *   tolerance text is written first, so a buffer given for both ends up
 *   holding the reduced-error text.
 *
 *   Choices for cases the rules above leave open:
 *   - A permissible error whose mantissa rounds to T = 100 in rows -1..-4
 *     (0.995..0.999, 0.0995..0.0999, ...) is shown with the row's decimals
 *     as the value it rounds to: "  1.00", " 0.100", "0.0100", "0.00100".
 *     The verdict uses T = 100.
 *   - A permissible error with E >= 2 (from about 99.95): unless the count
 *     overflows, the reduced-error text is a, signed when r is negative, as
 *     "%3.1e" ("5.0e+01", "-1.2e+02", "-0.0e+00" for a negative zero r),
 *     like the tolerance text beside it; the verdict follows N > T as
 *     always.
 *   - r not a number (a zero normalisingValue with equal values, two equal
 *     infinities, any NaN argument): the check fails; the reduced-error text
 *     is "nan".
 *   - A permissible error that is infinite or not a number: the check
 *     fails; the tolerance text is "inf", "-inf" or "nan"; the reduced-error
 *     text is "nan" for an r that is not a number, ">100.0" / "> -100.0" for
 *     an infinite r, otherwise r as "%3.1e" as above.
 *   - A zero magnitude always counts 0, even where 10^(1-E) is infinite
 *     (E <= -308).
 *   - An infinite normalisingValue with finite values gives r = 0 and is
 *     judged by the rules above; an infinite reference or measured value
 *     gives an infinite r (the overflow rule) or, for two equal infinities,
 *     a NaN.
 */
#ifndef OSTREL_VERIFICATION_H
#define OSTREL_VERIFICATION_H

#include "ostrel_common.h"

/* The room either text of povCheckValueProc needs for any arguments (at
 * most 9 characters), terminating zero included. */
#define OSTREL_CHECK_TEXT_SIZE 10

#endif /* OSTREL_VERIFICATION_H */
