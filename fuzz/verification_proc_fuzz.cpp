// povCheckValueProc of both libraries for any four values: both texts are at most 9 ASCII
// characters and zero-terminated in a 10-byte buffer with nothing written past the zero; null text
// pointers change nothing else; the two libraries agree byte for byte; and wherever the rules fix
// the texts and the verdict, they equal those computed here by the rules themselves through the
// C library's printf conversions; a check with arguments that are not finite fails.
#include <cstdarg>
#include <string>

#include "fuzz_support.h"
#include "ostrel_math.h"
#include "ostrelm_math.h"

using namespace fuzzing;

namespace {

using ProcCheck = int32_t(OSTREL_CALL*)(double, double, double, double, char*, char*);

constexpr size_t kTextBuffer = 10;

std::string format(const char* conversion, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* conversion, ...) {
    char text[128];
    va_list arguments;
    va_start(arguments, conversion);
    std::vsnprintf(text, sizeof text, conversion, arguments);
    va_end(arguments);
    return text;
}

// The nearest double to 10^exponent, read from its decimal text.
double powerOfTen(int exponent) {
    return std::strtod(format("1e%d", exponent).c_str(), nullptr);
}

struct Expected {
    int32_t result = 0;
    std::string tolerance;     // empty: the rules leave this text open
    std::string reducedError;  // empty: likewise
    bool resultFixed = false;
};

// The check step by step as the rules state it, for finite arguments.
Expected byTheRules(double normalising, double reference, double measured, double permissible) {
    Expected e;
    const double r = (measured - reference) * 100 / normalising;
    const bool negative = r < 0;
    const double a = negative ? -r : r;

    std::string written = format("%.2e", permissible);
    const int E = std::atoi(written.c_str() + written.rfind('e') + 1);
    written[1] = written[0];
    const int m = std::atoi(written.c_str() + 1);
    const int T = (m + 5) / 10;

    switch (E) {
        case 1:
            e.tolerance = format("%6d", T);
            break;
        case 0:
            e.tolerance = format("%4d.%d", T / 10, T % 10);
            break;
        case -1:
            e.tolerance = format("  0.%d%d", T / 10, T % 10);
            break;
        case -2:
            e.tolerance = format(" 0.0%d%d", T / 10, T % 10);
            break;
        case -3:
            e.tolerance = format("0.00%d%d", T / 10, T % 10);
            break;
        case -4:
            e.tolerance = format("0.000%d%d", T / 10, T % 10);
            break;
        default:
            e.tolerance = format("%3.1e", permissible);
    }
    // T = 100 in the rows made for two digits is an open case.
    if (T == 100 && E <= -1 && E >= -4) e.tolerance.clear();
    if (std::isnan(r)) {  // a check that cannot be judged fails; its texts are a choice
        e.resultFixed = true;
        e.result = 1;
        return e;
    }

    // A zero error counts 0 even where the power of ten is infinite (E below -307), where the rule
    // alone would make 0 × inf not a number: the documented choice for that open case.
    const double scaled = a == 0 ? 0.5 : a * powerOfTen(1 - E) + 0.5;
    e.resultFixed = true;
    int D = 1;
    int64_t N = 0;  // (N + 5) / 10 of a count just below 2^31 must not overflow
    if (!(scaled < 2147483648.0)) {
        e.result = 1;
    } else {
        N = static_cast<int64_t>(scaled);
        if (N == 0 && measured != reference) N = 1;
        e.result = N > T ? 1 : 0;
        D = E - 1;
        while (N >= 100) {
            N = (N + 5) / 10;
            ++D;
        }
        if (E >= 2) return e;  // open: the text of such permissible errors
    }
    const int n = static_cast<int>(N);  // at most two digits now
    if (D >= 1) {
        e.reducedError = negative ? "> -100.0" : ">100.0";
    } else if (D <= -6) {
        // a, signed when negative; a negative zero r is its own a and keeps its sign.
        e.reducedError = format("%3.1e", negative ? -a : a);
    } else if (!negative) {
        const char* const rows[] = {" %6d",      " %4d.%d",   "   0.%d%d",
                                    "  0.0%d%d", " 0.00%d%d", " 0.000%d%d"};
        e.reducedError = D == 0 ? format(rows[0], n) : format(rows[-D], n / 10, n % 10);
    } else if (D == 0) {
        e.reducedError = format("%6d", -n);
    } else if (D == -1) {
        e.reducedError = n >= 10 ? format("%4d.%d", -(n / 10), n % 10) : format("  -0.%d", n);
    } else {
        const char* const rows[] = {"", "", "  -0.%d%d", " -0.0%d%d", "-0.00%d%d", "-0.000%d%d"};
        e.reducedError = format(rows[-D], n / 10, n % 10);
    }
    return e;
}

// A text buffer after a call: the text up to its zero, which must lie within 10 bytes, be ASCII
// and have nothing written after it.
std::string textIn(const Block& buffer) {
    const auto* bytes = reinterpret_cast<const char*>(buffer.bytes());
    const void* zero = std::memchr(bytes, 0, buffer.size());
    FUZZ_CHECK(zero != nullptr);
    const size_t length = static_cast<const char*>(zero) - bytes;
    FUZZ_CHECK(length <= 9);
    for (size_t i = 0; i < length; ++i) FUZZ_CHECK(bytes[i] >= 0x20 && bytes[i] < 0x7F);
    FUZZ_CHECK(buffer.untouchedFrom(length + 1));
    return std::string(bytes, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const double normalising = pickDouble(input);
    const double reference = pickDouble(input);
    const double measured =
        input.ConsumeBool() ? pickDouble(input) : reference + pickDouble(input) * 1e-3;
    const double permissible = pickDouble(input);

    ProcCheck checks[] = {
        ostrelMath_povCheckValueProc,
        ostrelmMath_povCheckValueProc,
    };
    // An infinite normalising value with finite others makes r = 0 and is judged by the rules;
    // any other argument that is not finite fails the check.
    const bool judged =
        std::isfinite(reference) && std::isfinite(measured) && std::isfinite(permissible);
    const Expected expected = judged ? byTheRules(normalising, reference, measured, permissible)
                                     : Expected{1, {}, {}, true};
    std::string firstTolerance, firstReducedError;
    int32_t firstResult = -1;
    for (ProcCheck check : checks) {
        Block tolerance(kTextBuffer), reducedError(kTextBuffer);
        const int32_t result = check(normalising, reference, measured, permissible,
                                     tolerance.as<char>(), reducedError.as<char>());
        FUZZ_CHECK(result == 0 || result == 1);
        const std::string toleranceText = textIn(tolerance);
        const std::string reducedErrorText = textIn(reducedError);
        FUZZ_CHECK(check(normalising, reference, measured, permissible, nullptr, nullptr) ==
                   result);

        if (expected.resultFixed) FUZZ_CHECK(result == expected.result);
        if (!expected.tolerance.empty()) FUZZ_CHECK(toleranceText == expected.tolerance);
        if (!expected.reducedError.empty()) FUZZ_CHECK(reducedErrorText == expected.reducedError);
        if (firstResult < 0) {
            firstResult = result;
            firstTolerance = toleranceText;
            firstReducedError = reducedErrorText;
        }
        FUZZ_CHECK(result == firstResult && toleranceText == firstTolerance &&
                   reducedErrorText == firstReducedError);
    }
    return 0;
}
