// The one run of every case that both drivers make (the native libraries bound by name, the DLLs
// under Wine by name): every export at both block sizes, with and without a selection, against its
// references, timed in turns so that a change in the machine's load falls on all of them alike.
#pragma once

#include <string>
#include <vector>

#include "bench_cases.h"

namespace bench {

// The cases whose "export size" name (as "ostrelMath_translateResults 8Ki") contains `filter`,
// all of them for an empty one.
std::vector<Row> runAllCases(const Exports& exports, const std::string& filter = {});

}  // namespace bench
