// The two verification checks, as the tool calls them from either library.
#pragma once

#include <string>

namespace ostrel::tool {

// Both libraries export the checks with the same behaviour; the tool can call either.
enum class CheckLibrary { OstrelMath, OstrelmMath };

// "ostrel_math" or "ostrelm_math".
const char* libraryName(CheckLibrary library);

struct AbsoluteOutcome {
    bool fails;
    double difference;
};
struct ReducedOutcome {
    bool fails;
    std::string toleranceText;  // the library's texts, exactly as written
    std::string reducedErrorText;
};

AbsoluteOutcome checkAbsolute(CheckLibrary library, double reference, double measured,
                              double tolerance);
ReducedOutcome checkReduced(CheckLibrary library, double normalising, double reference,
                            double measured, double permissibleError);

}  // namespace ostrel::tool
