// The one failure type of the host layer. Its kind says what went wrong, so that each host maps it
// to its own outcome (the tool to an exit code, the package to an exception class); its message
// is what a person reads, always valid UTF-8.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ostrel::host {

enum class ErrorKind {
    BadSetup = 1,         // the setup text cannot be used
    RefusedArgument = 2,  // an argument outside what a call takes, or InvalidArgumentError
    Mismatch = 3,         // a converted word's tag names another channel than the scan list
    Internal = 4,         // a fault of the host layer, or a status no export should return
};

class HostError : public std::runtime_error {
public:
    // Bytes of `message` that are not valid UTF-8 are shown escaped (\xff).
    HostError(ErrorKind kind, const std::string& message, int32_t libraryStatus = 0);

    ErrorKind kind() const { return kind_; }
    // The export's status behind a refused argument or an internal fault; 0 where none.
    int32_t libraryStatus() const { return libraryStatus_; }

private:
    ErrorKind kind_;
    int32_t libraryStatus_;
};

[[noreturn]] inline void failSetup(const std::string& message) {
    throw HostError(ErrorKind::BadSetup, message);
}
[[noreturn]] inline void failArgument(const std::string& message) {
    throw HostError(ErrorKind::RefusedArgument, message);
}
[[noreturn]] inline void failInternal(const std::string& message) {
    throw HostError(ErrorKind::Internal, message);
}

}  // namespace ostrel::host
