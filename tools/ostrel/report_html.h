// `ostrel verify --html`: the verification report as a printable page, with the terminal
// report's texts.
#pragma once

#include <string>
#include <string_view>

#include "verify.h"

namespace ostrel::tool {

// Writes `table`, the report of the points in `pointsPath` checked by `library`, to
// `outputPath` (safely: see AtomicOutputFile). Throws ConvertFailure when it cannot.
void writeReportPage(const std::string& outputPath, const std::string& pointsPath,
                     std::string_view library, const VerificationTable& table);

}  // namespace ostrel::tool
