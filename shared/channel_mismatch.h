// The channel-mismatch message that every block operation of both libraries writes when a word's
// channel tag disagrees with the scan list.
#pragma once

#include <cstdint>

namespace ostrel {

// "ожидали канал %d, получили %d" ("expected channel %d, got %d") in Windows-1251, split around its
// two numbers. Spelled as byte escapes so that the bytes do not depend on the source encoding.
inline constexpr char kMismatchExpected[] =
    "\xEE\xE6\xE8\xE4\xE0\xEB\xE8 \xEA\xE0\xED\xE0\xEB ";  // "ожидали канал "
inline constexpr char kMismatchReceived[] = ", \xEF\xEE\xEB\xF3\xF7\xE8\xEB\xE8 ";  // ", получили "

// Writes the message with the list entry exactly as read (`expectedChannel`) and the channel that
// arrived (`receivedChannel`, tag + 1) into `errorText`, zero-terminated. At most 39 bytes. A null
// `errorText` gets nothing.
void formatChannelMismatch(char* errorText, int32_t expectedChannel, int32_t receivedChannel);

}  // namespace ostrel
