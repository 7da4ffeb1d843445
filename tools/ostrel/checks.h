// The two verification checks of the first library, as the tool calls them.
#pragma once

#include <string>

namespace ostrel::tool {

struct AbsoluteOutcome {
    bool fails;
    double difference;
};
struct ReducedOutcome {
    bool fails;
    std::string toleranceText;  // the library's texts, exactly as written
    std::string reducedErrorText;
};

// Whether this build's library exports the checks.
bool checksAvailable();

AbsoluteOutcome checkAbsolute(double reference, double measured, double tolerance);
ReducedOutcome checkReduced(double normalising, double reference, double measured,
                            double permissibleError);

}  // namespace ostrel::tool
