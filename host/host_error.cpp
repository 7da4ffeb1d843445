/*
 * Builds the layer's exception, escaping the message once here, whichever helper or caller throws
 * it.
 */
#include "host_error.h"

#include "text_encoding.h"

namespace ostrel::host {

HostError::HostError(ErrorKind kind, const std::string& message, int32_t libraryStatus)
    : std::runtime_error(escapeInvalidUtf8(message)), kind_(kind), libraryStatus_(libraryStatus) {}

}  // namespace ostrel::host
