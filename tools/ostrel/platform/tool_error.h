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
    kExitOutputFailed = 4,     // the output could not be written (full disk, a FIFO nobody reads)
    kExitInternalError = 5,    // a fault of the tool itself, or memory ran out
    kExitCutOff = 6,           // --strict: the capture ends in a part frame or holds no whole one
    kExitClosedPipe = 141,     // standard output's reader has gone (on Windows; natively the
                               // process ends by SIGPIPE, 128 + 13 in a shell)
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

// Standard output is a pipe whose reader has gone (`ostrel convert ... | head`): the command ends
// quietly, as established Unix tools do, by endForClosedPipe().
class ClosedPipe : public ToolError {
public:
    ClosedPipe() : ToolError(kExitOutputFailed, "standard output: the pipe's reader has gone") {}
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
