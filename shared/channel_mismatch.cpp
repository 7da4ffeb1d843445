#include "channel_mismatch.h"

#include "decimal_text.h"

namespace ostrel {

void formatChannelMismatch(char* errorText, int32_t expectedChannel, int32_t receivedChannel) {
    // A caller without a text buffer still learns of the mismatch from the status.
    if (errorText == nullptr) return;
    char* out = writeText(errorText, kMismatchExpected);
    out = writeDecimal(out, expectedChannel);
    out = writeText(out, kMismatchReceived);
    out = writeDecimal(out, receivedChannel);
    *out = '\0';
}

}  // namespace ostrel
