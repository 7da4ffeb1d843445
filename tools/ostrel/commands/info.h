// `ostrel info SETUP [CAPTURE]`: the frame layout a setup gives, and what a capture holds of it.
#pragma once

#include <string>

namespace ostrel::tool {

struct InfoOptions {
    std::string setupPath;
    std::string capturePath;  // empty: none; "-": standard input
    bool json = false;
};

// Prints the layout as a table, or as JSON. Returns kExitSuccess; throws ToolError.
int runInfo(const InfoOptions& options);

}  // namespace ostrel::tool
