// `ostrel verify --html`: the verification report as a printable page, with the terminal
// report's texts.
#pragma once

#include <string>

#include "checks.h"
#include "output_file.h"
#include "verify.h"

namespace ostrel::tool {

// Writes `table`, the report of the points read from `pointsPath` ("-": standard input) and
// checked by `library`, into `output`.
void writeReportPage(OutputFile& output, const std::string& pointsPath, CheckLibrary library,
                     const VerificationTable& table);

}  // namespace ostrel::tool
