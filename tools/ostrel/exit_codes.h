// The tool's exit codes, one meaning each, so that scripts can tell the outcomes apart.
#pragma once

namespace ostrel::tool {

enum ExitCode : int {
    kExitSuccess = 0,          // done; every check and every verification point passed
    kExitCheckFailed = 1,      // a check or at least one verification point failed
    kExitBadInput = 2,         // bad arguments or input files; nothing or nothing more was done
    kExitChannelMismatch = 3,  // a conversion stopped at a word from the wrong channel
};

}  // namespace ostrel::tool
