// The tool's exit codes, one meaning each, so that scripts can tell the outcomes apart, and the one
// failure type every command throws; main catches it once and prints its message.
#pragma once

#include <stdexcept>
#include <string>

#include "host_error.h"

namespace ostrel::tool {

enum ExitCode : int {
    kExitSuccess = 0,          // done; every check and every verification point passed
    kExitCheckFailed = 1,      // a check or at least one verification point failed
    kExitBadInput = 2,         // bad arguments or input files; nothing or nothing more was done
    kExitChannelMismatch = 3,  // a conversion stopped at a word from the wrong channel
    kExitOutputFailed = 4,     // the output could not be written (full disk, closed pipe)
    kExitInternalError = 5,    // a fault of the tool itself, or memory ran out
    kExitInterrupted = 130,    // stopped by Ctrl+C or a termination request (on Windows; natively
                               // the process ends by the signal itself, which shells show as
                               // 128 + its number)
};

// A failure that ends the command with `exitCode`; the message follows "ostrel: " on stderr and
// names the file and field, or the option, that caused it.
class ToolError : public std::runtime_error {
public:
    ToolError(int exitCode, const std::string& message)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

// The exit code of a failure the host layer reports.
constexpr int exitCodeOf(host::ErrorKind kind) {
    switch (kind) {
        case host::ErrorKind::BadSetup:
        case host::ErrorKind::RefusedArgument:
            return kExitBadInput;
        case host::ErrorKind::Mismatch:
            return kExitChannelMismatch;
        case host::ErrorKind::Internal:
            break;
    }
    return kExitInternalError;
}

[[noreturn]] inline void failInput(const std::string& message) {
    throw ToolError(kExitBadInput, message);
}

}  // namespace ostrel::tool
