// `ostrel code`: one code of one channel through the family's single-code export.
#pragma once

#include <string>

namespace ostrel::tool {

struct CodeOptions {
    std::string setupPath;
    int channel = 0;   // channel number
    std::string code;  // a signed decimal code, or a whole word in hexadecimal (0x...)
    int range = -1;    // range family: the range; -1: the range of the channel's group
};

// Prints "value: V". Returns kExitSuccess; throws ToolError.
int runCode(const CodeOptions& options);

}  // namespace ostrel::tool
